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

type ShellPage = typeof globalThis & { __TESSALOOP_SHELL__?: unknown };
type ShellHandler = (e: { event: string; id: number; payload: unknown }) => void;

// Stands in for the desktop shell's event API: `fire` calls the handlers that
// listen to an event now, `count` says how many do. Delete the page's
// `__TESSALOOP_SHELL__` to take it away.
export function stubShellEvents() {
  const handlers = new Map<string, ShellHandler[]>();
  (globalThis as ShellPage).__TESSALOOP_SHELL__ = {
    event: {
      listen: async (name: string, handler: ShellHandler) => {
        handlers.set(name, [...(handlers.get(name) ?? []), handler]);
        return () => handlers.set(name, (handlers.get(name) ?? []).filter((h) => h !== handler));
      },
    },
  };
  return {
    count: (name: string) => (handlers.get(name) ?? []).length,
    fire: (name: string, payload: unknown) =>
      (handlers.get(name) ?? []).forEach((h) => h({ event: name, id: 1, payload })),
  };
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
