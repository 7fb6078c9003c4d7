// The waveform view: the values drawn on a recording 2D context, the playhead
// clock, and replies that arrive after the path changed.
import { act, render, screen, waitFor } from '@testing-library/react';
import { afterEach, describe, expect, it, vi } from 'vitest';
import { WaveformView } from '../src/features/enhancer/WaveformView';
import { drawWaveform, playheadAt, type Ctx, type WaveformData } from '../src/features/enhancer/waveform';

function recorder() {
  const calls: [string, ...unknown[]][] = [];
  const ctx = {
    fillStyle: '' as unknown,
    strokeStyle: '' as unknown,
    lineWidth: 0,
    shadowBlur: 0,
    shadowColor: '',
    fillRect: (...a: number[]) => calls.push(['fillRect', ...a]),
    beginPath: () => calls.push(['beginPath']),
    moveTo: (...a: number[]) => calls.push(['moveTo', ...a]),
    lineTo: (...a: number[]) => calls.push(['lineTo', ...a]),
    stroke: () => calls.push(['stroke', ctx.strokeStyle, ctx.lineWidth, ctx.shadowBlur]),
    arc: (...a: number[]) => calls.push(['arc', ...a]),
    fill: () => calls.push(['fill', ctx.fillStyle]),
    createLinearGradient: () => ({ addColorStop: (o: number, c: string) => calls.push(['stop', o, c]) }),
  };
  return { ctx: ctx as unknown as Ctx, calls };
}

const data = (points: number[], transients: number[] = []): WaveformData => ({
  points,
  transients,
  duration_sec: 0.25,
  peak_db: -1,
  rms_db: -12,
  detected_mud_hz: 300,
  sample_rate: 44100,
  channels: 2,
});

describe('drawing', () => {
  it('240 points: 3-pixel columns, 2.5-pixel bars, full scale 8 px from the edges, zero drawn not at all', () => {
    const { ctx, calls } = recorder();
    const points = Array.from({ length: 240 }, (_, i) => (i === 10 ? 1 : i === 11 ? 0 : 0.5));
    drawWaveform(ctx, 130, data(points), 0, '#e6a176');
    const bars = calls.filter((c) => c[0] === 'fillRect').slice(1); // the first fills the background
    expect(calls[0]).toEqual(['fillRect', 0, 0, 720, 130]);
    expect(bars).toHaveLength(239);
    expect(bars[10]).toEqual(['fillRect', 30, 8, 2.5, 114]);
    expect(bars[0]).toEqual(['fillRect', 0, 65 - 28.5, 2.5, 57]);
    expect(calls.filter((c) => c[0] === 'stop')).toEqual([
      ['stop', 0, '#e6a176'],
      ['stop', 0.5, '#368265'],
      ['stop', 1, '#e6a176'],
    ]);
  });
  it('a transient at 0.5 draws at x = 360 with its glow; the playhead at 0.25 at x = 180', () => {
    const { ctx, calls } = recorder();
    drawWaveform(ctx, 100, data([0.2], [0.5]), 0.25, '#76c7a2');
    expect(calls).toContainEqual(['moveTo', 360, 4]);
    expect(calls).toContainEqual(['lineTo', 360, 96]);
    expect(calls).toContainEqual(['stroke', '#69a8f5', 1.5, 6]);
    expect(calls).toContainEqual(['arc', 360, 6, 2.5, 0, Math.PI * 2]);
    expect(calls).toContainEqual(['fill', '#a6d1ff']);
    expect(calls).toContainEqual(['moveTo', 180, 0]);
    expect(calls).toContainEqual(['stroke', '#f2cb58', 2, 8]);
  });
  it('without data only the background and the grid', () => {
    const { ctx, calls } = recorder();
    drawWaveform(ctx, 130, null, 0.5, '#76c7a2');
    expect(calls.filter((c) => c[0] === 'fillRect')).toHaveLength(1);
    expect(calls.filter((c) => c[0] === 'moveTo')).toHaveLength(25 + 1); // x = 0..720 every 30, and the middle line
  });
  it.each([
    [125, 0.25, 0.5],
    [250, 0.25, 1],
    [400, 0.25, 1],
    [500, 0, 0.5],
    [500, undefined, 0.5],
  ])('playhead after %i ms of a %s s file', (ms, dur, want) => {
    expect(playheadAt(ms, dur)).toBe(want);
  });
});

describe('fetching', () => {
  afterEach(() => vi.restoreAllMocks());

  it('a reply for a path that is no longer shown is dropped', async () => {
    const pending: Record<string, (v: Response) => void> = {};
    globalThis.fetch = vi.fn(
      (_url: RequestInfo | URL, init?: RequestInit) =>
        new Promise<Response>((resolve) => {
          pending[JSON.parse(String(init?.body)).filepath] = resolve;
        }),
    ) as unknown as typeof fetch;
    HTMLCanvasElement.prototype.getContext = vi.fn(() => null) as never;
    const reply = (peak: number) =>
      new Response(JSON.stringify({ status: 'success', data: { ...data([0.5]), peak_db: peak } }), {
        headers: { 'Content-Type': 'application/json' },
      });
    const view = render(<WaveformView apiBaseUrl="http://e" filepath="/a.wav" />);
    view.rerender(<WaveformView apiBaseUrl="http://e" filepath="/b.wav" />);
    await waitFor(() => expect(Object.keys(pending)).toEqual(['/a.wav', '/b.wav']));
    await act(async () => pending['/b.wav'](reply(-2)));
    await screen.findByText('Peak: -2.0 dBFS');
    await act(async () => pending['/a.wav'](reply(-7)));
    expect(screen.queryByText('Peak: -7.0 dBFS')).toBeNull();
    expect(screen.getByText('Peak: -2.0 dBFS')).toBeTruthy();
    expect(screen.getByText('44100 Hz • Stereo')).toBeTruthy();
  });

  it('a failed reply shows its message and keeps the earlier data', async () => {
    globalThis.fetch = vi.fn(async (_u: RequestInfo | URL, init?: RequestInit) => {
      const path = JSON.parse(String(init?.body)).filepath;
      const body = path === '/a.wav' ? { status: 'success', data: data([1]) } : { status: 'error', message: 'Audio file not found' };
      return new Response(JSON.stringify(body), { headers: { 'Content-Type': 'application/json' } });
    }) as unknown as typeof fetch;
    HTMLCanvasElement.prototype.getContext = vi.fn(() => null) as never;
    const view = render(<WaveformView apiBaseUrl="http://e" filepath="/a.wav" />);
    await screen.findByText('Peak: -1.0 dBFS');
    view.rerender(<WaveformView apiBaseUrl="http://e" filepath="/gone.wav" />);
    await screen.findByText('Audio file not found');
    expect(screen.getByText('Peak: -1.0 dBFS')).toBeTruthy();
  });
});
