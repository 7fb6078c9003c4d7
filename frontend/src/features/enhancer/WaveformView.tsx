// The peak envelope of one file with its transients and a moving playhead.
import { useEffect, useRef, useState } from 'react';
import { useWaveform } from './useWaveform';
import { CANVAS_WIDTH, drawWaveform, playheadAt } from './waveform';

export interface WaveformViewProps {
  apiBaseUrl: string;
  filepath: string;
  height?: number;
  isPlaying?: boolean;
  accentColor?: string;
  label?: string;
  reloadKey?: number;
}

export function WaveformView({
  apiBaseUrl,
  filepath,
  height = 130,
  isPlaying = false,
  accentColor = '#76c7a2',
  label,
  reloadKey = 0,
}: WaveformViewProps) {
  const { data, loading, error } = useWaveform(apiBaseUrl, filepath, reloadKey);
  const [playhead, setPlayhead] = useState(0);
  const canvas = useRef<HTMLCanvasElement>(null);

  useEffect(() => {
    if (!isPlaying) {
      setPlayhead(0);
      return;
    }
    const start = performance.now();
    let frame = 0;
    const tick = () => {
      const p = playheadAt(performance.now() - start, data?.duration_sec);
      if (p >= 1) {
        setPlayhead(0);
        return;
      }
      setPlayhead(p);
      frame = requestAnimationFrame(tick);
    };
    frame = requestAnimationFrame(tick);
    return () => cancelAnimationFrame(frame);
  }, [isPlaying, data]);

  useEffect(() => {
    const ctx = canvas.current?.getContext('2d');
    if (ctx) drawWaveform(ctx, height, data, playhead, accentColor);
  }, [data, playhead, accentColor, height]);

  return (
    <div className="rounded-xl border border-zinc-800 bg-zinc-950/60 p-3" data-testid="waveform-view">
      <div className="mb-2 flex flex-wrap items-center gap-3 text-xs text-zinc-400">
        <span className="font-semibold text-zinc-200">{label ?? 'Native Real-Time DSP Waveform & Transient Inspector'}</span>
        {isPlaying && <span className="animate-pulse rounded bg-amber-500/20 px-2 text-amber-300"> Auditioning</span>}
        {data && (
          <>
            <span>Duration: {data.duration_sec.toFixed(2)}s</span>
            <span>Peak: {data.peak_db.toFixed(1)} dBFS</span>
            <span>RMS: {data.rms_db.toFixed(1)} dBFS</span>
            <span className="rounded bg-amber-500/10 px-2 text-amber-300"> Notch: {data.detected_mud_hz.toFixed(0)} Hz</span>
          </>
        )}
      </div>
      <div className="relative">
        <canvas ref={canvas} width={CANVAS_WIDTH} height={height} className="w-full" style={{ height }} data-testid="waveform-canvas" />
        {loading && (
          <div className="absolute inset-0 flex items-center justify-center text-xs text-zinc-400">
            Analyzing audio transients & frequency harmonics...
          </div>
        )}
        {!loading && error && (
          <div className="absolute inset-0 flex items-center justify-center text-xs text-red-400">{error}</div>
        )}
      </div>
      <div className="mt-2 flex flex-wrap items-center gap-3 text-[11px] text-zinc-500">
        <span><span className="text-emerald-400">●</span> Envelope PCM</span>
        <span>
          <span style={{ color: '#69a8f5' }}>●</span> Transient Attack Spike
          {data && <span data-testid="transient-count">{` (${data.transients.length} found)`}</span>}
        </span>
        <span><span className="text-amber-400">●</span> Mud Cut Center</span>
        <span className="ml-auto">
          {data ? `${data.sample_rate} Hz • ${data.channels === 2 ? 'Stereo' : 'Mono'}` : 'Ready'}
        </span>
      </div>
    </div>
  );
}
