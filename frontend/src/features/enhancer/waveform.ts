// Drawing the waveform view on a Canvas 2D context: background, grid,
// envelope bars, transient marks and the playhead. Pure over the context, so
// a recording context in the tests sees every value drawn.
export const CANVAS_WIDTH = 720;

export interface WaveformData {
  points: number[];
  transients: number[];
  duration_sec: number;
  peak_db: number;
  rms_db: number;
  detected_mud_hz: number;
  sample_rate: number;
  channels: number;
}

export type Ctx = Pick<
  CanvasRenderingContext2D,
  | 'fillRect'
  | 'beginPath'
  | 'moveTo'
  | 'lineTo'
  | 'stroke'
  | 'arc'
  | 'fill'
  | 'createLinearGradient'
  | 'fillStyle'
  | 'strokeStyle'
  | 'lineWidth'
  | 'shadowBlur'
  | 'shadowColor'
>;

export function drawWaveform(ctx: Ctx, height: number, data: WaveformData | null, playhead: number, accent: string) {
  const w = CANVAS_WIDTH;
  const m = height / 2;
  ctx.fillStyle = '#18130f';
  ctx.fillRect(0, 0, w, height);

  ctx.strokeStyle = 'rgba(255, 255, 255, 0.04)';
  ctx.lineWidth = 1;
  ctx.beginPath();
  for (let x = 0; x <= w; x += 30) {
    ctx.moveTo(x, 0);
    ctx.lineTo(x, height);
  }
  ctx.moveTo(0, m);
  ctx.lineTo(w, m);
  ctx.stroke();

  if (!data || data.points.length === 0) return;

  const col = w / data.points.length;
  const gradient = ctx.createLinearGradient(0, 0, 0, height);
  gradient.addColorStop(0, accent);
  gradient.addColorStop(0.5, '#368265');
  gradient.addColorStop(1, accent);
  ctx.fillStyle = gradient;
  data.points.forEach((v, i) => {
    const a = v * (m - 8);
    if (a <= 0) return;
    ctx.fillRect(i * col, m - a, Math.max(1, col - 0.5), 2 * a);
  });

  ctx.lineWidth = 1.5;
  ctx.strokeStyle = '#69a8f5';
  ctx.shadowColor = '#69a8f5';
  ctx.shadowBlur = 6;
  for (const t of data.transients) {
    const x = t * w;
    ctx.beginPath();
    ctx.moveTo(x, 4);
    ctx.lineTo(x, height - 4);
    ctx.stroke();
    ctx.beginPath();
    ctx.fillStyle = '#a6d1ff';
    ctx.arc(x, 6, 2.5, 0, Math.PI * 2);
    ctx.fill();
  }
  ctx.shadowBlur = 0;

  if (playhead > 0) {
    const x = playhead * w;
    ctx.lineWidth = 2;
    ctx.strokeStyle = '#f2cb58';
    ctx.shadowColor = '#f2cb58';
    ctx.shadowBlur = 8;
    ctx.beginPath();
    ctx.moveTo(x, 0);
    ctx.lineTo(x, height);
    ctx.stroke();
    ctx.shadowBlur = 0;
  }
}

// The playhead after `elapsedMs` of playing: the fraction of the file's
// duration (1 s without one), at most 1.
export const playheadAt = (elapsedMs: number, durationSec: number | undefined) =>
  Math.min(1, elapsedMs / ((durationSec && durationSec > 0 ? durationSec : 1) * 1000));
