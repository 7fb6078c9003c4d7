import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';
import { act, cleanup, fireEvent, render, screen } from '@testing-library/react';
import { CoverCropPickerHost } from '../src/features/coverCrop/CoverCropPickerHost';
import {
  centredSquare,
  keyStep,
  openCoverCropPicker,
  pressSquare,
  resize,
  smallestSquare,
  type CropAnswer,
} from '../src/features/coverCrop/coverCrop';

// Pictures "load" with the size their address names ("w x h"); "never" never
// loads and "broken" fails.
class FakeImage {
  naturalWidth = 0;
  naturalHeight = 0;
  onload: (() => void) | null = null;
  onerror: (() => void) | null = null;
  set src(value: string) {
    if (value === 'never') return;
    queueMicrotask(() => {
      if (value === 'broken') return this.onerror?.();
      const [w, h] = value.split('x').map(Number);
      this.naturalWidth = w;
      this.naturalHeight = h;
      this.onload?.();
    });
  }
}

beforeEach(() => vi.stubGlobal('Image', FakeImage));
afterEach(() => {
  vi.unstubAllGlobals();
  vi.useRealTimers();
});

describe('crop squares', () => {
  it('follow the picture: opening square, smallest square and steps', () => {
    const cases = [
      { w: 1000, h: 600, open: { x: 200, y: 0, size: 600 }, min: 120, step: 6, shift: 60 },
      { w: 600, h: 1000, open: { x: 0, y: 200, size: 600 }, min: 120, step: 6, shift: 60 },
      { w: 3, h: 9, open: { x: 0, y: 3, size: 3 }, min: 1, step: 1, shift: 1 },
      { w: 1001, h: 500, open: { x: 251, y: 0, size: 500 }, min: 100, step: 5, shift: 50 },
    ];
    for (const c of cases) {
      expect(centredSquare(c.w, c.h, Math.min(c.w, c.h))).toEqual(c.open);
      expect(smallestSquare(c.w, c.h)).toBe(c.min);
      expect(keyStep(c.w, c.h, false)).toBe(c.step);
      expect(keyStep(c.w, c.h, true)).toBe(c.shift);
    }
  });

  it('move on a press outside, stay on one inside, and keep their centre when resized', () => {
    const open = { x: 200, y: 0, size: 600 };
    expect(pressSquare(open, 1000, 600, 950, 300)).toEqual({ x: 400, y: 0, size: 600 });
    expect(pressSquare(open, 1000, 600, 800, 600)).toEqual(open); // the edge is inside
    expect(pressSquare(open, 1000, 600, 10, 10)).toEqual({ x: 0, y: 0, size: 600 });
    const small = resize(open, 1000, 600, 120);
    expect(small).toEqual({ x: 440, y: 240, size: 120 });
    expect(resize({ x: 880, y: 480, size: 120 }, 1000, 600, 600)).toEqual({ x: 400, y: 0, size: 600 });
  });
});

describe('openCoverCropPicker', () => {
  it('asks nothing of nearly square, empty, broken or hostless pictures', async () => {
    render(<CoverCropPickerHost />);
    for (const src of ['1000x1001', '1001x1000', '0x500', '500x0', 'broken'])
      expect(await openCoverCropPicker(src, '')).toBeUndefined();
    cleanup();
    expect(await openCoverCropPicker('1000x600', '')).toBeUndefined();
  });

  it('gives up on a picture that has not loaded in 15 s', async () => {
    vi.useFakeTimers();
    render(<CoverCropPickerHost />);
    let answer: CropAnswer | 'pending' = 'pending';
    void openCoverCropPicker('never', '').then((a) => (answer = a));
    await vi.advanceTimersByTimeAsync(14_999);
    expect(answer).toBe('pending');
    await vi.advanceTimersByTimeAsync(1);
    expect(answer).toBeUndefined();
  });

  it('opens on the centred square and answers the square chosen, or null', async () => {
    render(<CoverCropPickerHost />);
    let pending!: Promise<CropAnswer>;
    await act(async () => {
      pending = openCoverCropPicker('1000x1002', 'cover.png');
    });
    expect(screen.getByRole('dialog').textContent).toContain(
      'cover.png · 1000×1002. Drag the square or click where it should go.',
    );
    const slider = screen.getByRole('slider', { name: 'Crop position' });
    expect(slider).toHaveAttribute('aria-valuetext', 'Square at 0, 1, 1000 pixels');
    fireEvent.keyDown(slider, { key: 'ArrowDown' });
    expect(slider).toHaveAttribute('aria-valuetext', 'Square at 0, 2, 1000 pixels');
    fireEvent.click(screen.getByRole('button', { name: 'Center' }));
    expect(slider).toHaveAttribute('aria-valuetext', 'Square at 0, 1, 1000 pixels');
    fireEvent.click(screen.getByRole('button', { name: 'Use this crop' }));
    expect(await pending).toEqual({ x: 0, y: 1, size: 1000 });
    expect(screen.queryByRole('dialog')).toBeNull();

    await act(async () => {
      pending = openCoverCropPicker('1000x600', '');
    });
    fireEvent.keyDown(window, { key: 'Escape' });
    expect(await pending).toBeNull();
  });

  it('settles a request that a newer one replaces with null', async () => {
    render(<CoverCropPickerHost />);
    let first!: Promise<CropAnswer>;
    let second!: Promise<CropAnswer>;
    await act(async () => {
      first = openCoverCropPicker('1000x600', 'first');
    });
    await act(async () => {
      second = openCoverCropPicker('600x1000', 'second');
    });
    expect(await first).toBeNull();
    expect(screen.getByRole('dialog').textContent).toContain('second · 600×1000');
    fireEvent.click(screen.getByTestId('crop-backdrop'));
    expect(await second).toBeNull();
  });
});
