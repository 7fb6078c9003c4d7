// Browser parts that component tests stand in for: pictures that load with a
// size the test chose, and an intersection observer the test drives.
import { act } from '@testing-library/react';
import { vi } from 'vitest';

// Pictures load with the size the test gave their path (the `filepath` of a
// play address, else the address itself); every address asked for is kept.
export function sizedPictures() {
  const sizes: Record<string, [number, number]> = {};
  const loads: string[] = [];
  class FakeImage {
    naturalWidth = 0;
    naturalHeight = 0;
    onload: (() => void) | null = null;
    onerror: (() => void) | null = null;
    set src(value: string) {
      queueMicrotask(() => {
        const path = new URL(value, 'http://e').searchParams.get('filepath') ?? value;
        loads.push(path);
        const size = sizes[path];
        if (!size) return this.onerror?.();
        [this.naturalWidth, this.naturalHeight] = size;
        this.onload?.();
      });
    }
  }
  return { sizes, loads, FakeImage };
}

// Replaces the page's IntersectionObserver; `shows(on)` tells every observer
// its element went on or off screen.
export function stubVisibility() {
  const observers: Array<(entries: unknown[]) => void> = [];
  vi.stubGlobal(
    'IntersectionObserver',
    class {
      constructor(cb: (entries: unknown[]) => void) {
        observers.push(cb);
      }
      observe() {}
      disconnect() {}
    },
  );
  return (on: boolean) =>
    act(async () => observers.forEach((cb) => cb([{ isIntersecting: on, boundingClientRect: { height: on ? 100 : 0 } }])));
}
