// A compact transport that loops a groove with the current kit's sounds. It
// keeps playing while pads are regenerated, so a replaced sound is heard in
// context as soon as it has loaded.
import { useEffect, useMemo, useRef, useState } from 'react';
import { Disc3, Minus, Play, Plus, Square } from 'lucide-react';
import {
  builtinGrooves,
  grooveForStyle,
  loadCustomGrooves,
  resolveGroovePad,
  StepSequencer,
  type Groove,
} from '../../grooveEngine';
import { audioPreviewEngine, profileFor, type AudioPreviewEngine } from '../../padEngine';
import type { SoundRecord } from '../../engine/sound';

export interface BeatAuditionBarProps {
  samples: SoundRecord[];
  onPadTriggered?: (padIndex: number) => void;
  styleHint?: string;
  compact?: boolean;
  engine?: AudioPreviewEngine;
}

const str = (v: unknown) => (typeof v === 'string' ? v : '');

const kitSignature = (samples: SoundRecord[]) =>
  JSON.stringify((samples ?? []).map((s) => [str(s?.filepath), str(s?.category_heuristic), str(s?.perc_type)]));

export const NO_KIT_MESSAGE = 'Generate or load a kit before playing a groove.';
export const LOAD_FAILED_MESSAGE = 'Some kit sounds could not be loaded. Check the sample files and try again.';
export const REPLACEMENT_FAILED_MESSAGE = 'A replacement sound could not be loaded. The previous kit remains in the loop.';

export function BeatAuditionBar({
  samples,
  onPadTriggered,
  styleHint = '',
  compact = false,
  engine = audioPreviewEngine,
}: BeatAuditionBarProps) {
  const sequencer = useMemo(() => new StepSequencer(), []);
  const liveKit = useRef<SoundRecord[]>(samples ?? []);
  const triggered = useRef(onPadTriggered);
  triggered.current = onPadTriggered;
  const startToken = useRef(0);
  const kitChange = useRef(0);
  const lastSignature = useRef(kitSignature(samples));

  const [initial] = useState<Groove>(() => grooveForStyle(styleHint));
  const [pattern, setPattern] = useState<Groove>(initial);
  const patternRef = useRef(pattern);
  patternRef.current = pattern;
  const [bpm, setBpm] = useState(initial.defaultBpm);
  const [starting, setStarting] = useState(false);
  const [playing, setPlaying] = useState(false);
  const [message, setMessage] = useState('');
  const [position, setPosition] = useState({ step: 0, bar: 1, beat: 1 });
  const [customGrooves] = useState<Groove[]>(() => loadCustomGrooves());
  const [menuOpen, setMenuOpen] = useState(false);

  useEffect(() => {
    sequencer.setCallbacks(
      (pad, velocity) => {
        const kit = liveKit.current;
        const target = patternRef.current.isCustom ? pad : resolveGroovePad(pad, kit);
        const sample = kit[target];
        const path = str(sample?.filepath);
        if (!path) return;
        engine.hitLoaded(
          path,
          { velocity, filter: 1 },
          profileFor(str(sample.category_heuristic), str(sample.perc_type)),
          `groove-${target}`,
          true,
        );
        triggered.current?.(target);
      },
      (step, bar, beat) => setPosition({ step, bar, beat }),
    );
    return () => {
      startToken.current++;
      sequencer.setCallbacks(null, null);
      sequencer.stop();
      engine.stopVoices('groove-');
    };
  }, [sequencer, engine]);

  // Follow the kit: a new list takes over only once every file has loaded.
  const signature = kitSignature(samples);
  useEffect(() => {
    if (signature === lastSignature.current) return;
    lastSignature.current = signature;
    const next = samples ?? [];
    const change = ++kitChange.current;
    void Promise.all(next.map((s) => (str(s?.filepath) ? engine.load(str(s.filepath)) : Promise.resolve(null)))).then(
      (buffers) => {
        if (change !== kitChange.current) return;
        if (buffers.every((b) => b)) {
          liveKit.current = next;
          setMessage((m) => (m === REPLACEMENT_FAILED_MESSAGE ? '' : m));
        } else {
          setMessage(REPLACEMENT_FAILED_MESSAGE);
        }
      },
    );
    // the signature stands for the list's content, so `samples` is left out
  }, [signature, engine]);

  const stopAll = () => {
    startToken.current++;
    sequencer.stop();
    engine.stopVoices('groove-');
    setPlaying(false);
    setStarting(false);
  };

  const onPlay = async () => {
    if (playing || starting) {
      stopAll();
      return;
    }
    const token = ++startToken.current;
    setMessage('');
    setStarting(true);
    try {
      await engine.unlock();
      const paths = [...new Set(liveKit.current.map((s) => str(s?.filepath)).filter((p) => p !== ''))];
      if (paths.length === 0) throw new Error(NO_KIT_MESSAGE);
      const buffers = await Promise.all(paths.map((p) => engine.load(p)));
      if (token !== startToken.current) return;
      if (buffers.some((b) => !b)) throw new Error(LOAD_FAILED_MESSAGE);
      sequencer.setPattern(patternRef.current);
      sequencer.setBpm(bpm);
      sequencer.start();
      setPlaying(true);
    } catch (error) {
      if (token === startToken.current) {
        const text = error instanceof Error ? error.message : '';
        setMessage(text || 'Unable to start audio.');
      }
    } finally {
      if (token === startToken.current) setStarting(false);
    }
  };

  const choose = (groove: Groove) => {
    setPattern(groove);
    patternRef.current = groove;
    setBpm(groove.defaultBpm);
    sequencer.setPattern(groove);
    setMenuOpen(false);
  };

  const nudge = (delta: number) => {
    const next = Math.min(220, Math.max(40, bpm + delta));
    setBpm(next);
    sequencer.setBpm(next);
  };

  const active = playing || starting;
  const status =
    message ||
    (starting
      ? 'Loading kit sounds… press Stop to cancel.'
      : playing
        ? 'Looping · regenerate a pad to hear its replacement. Press Stop to finish.'
        : 'Preview your kit with an embedded groove.');

  const grooveRow = (g: Groove, detail: string) => (
    <li key={g.id}>
      <button
        type="button"
        onClick={() => choose(g)}
        aria-current={g.id === pattern.id ? 'true' : undefined}
        className={`w-full rounded-lg px-3 py-2 text-left ${
          g.id === pattern.id ? 'bg-amber-500/15 text-amber-200' : 'text-zinc-200 hover:bg-zinc-800'
        }`}
      >
        <span className="flex justify-between gap-3 text-sm font-medium">
          <span>{g.name}</span>
          <span className="shrink-0 text-xs text-zinc-400">{`${g.defaultBpm} BPM`}</span>
        </span>
        <span className="block text-xs text-zinc-500">{detail}</span>
      </button>
    </li>
  );

  return (
    <div
      data-testid="beat-audition-bar"
      className={`relative rounded-2xl border bg-zinc-900/70 ${compact ? 'p-2' : 'p-4'} ${
        playing ? 'border-amber-500/60 shadow-[0_0_24px_rgba(245,158,11,0.25)]' : 'border-zinc-800'
      }`}
    >
      <div className="flex flex-wrap items-center gap-3">
        <button
          type="button"
          aria-label={active ? 'Stop groove' : 'Play groove'}
          title={active ? 'Stop Beat Playback' : 'Play Beat with Kit Sounds'}
          onClick={() => void onPlay()}
          className="flex h-11 w-11 items-center justify-center rounded-full bg-amber-500 text-black hover:bg-amber-400"
        >
          {active ? <Square className="h-4 w-4" aria-hidden="true" /> : <Play className="h-5 w-5" aria-hidden="true" />}
        </button>
        <button
          type="button"
          aria-haspopup="true"
          aria-expanded={menuOpen}
          onClick={() => setMenuOpen((o) => !o)}
          className="flex items-center gap-2 rounded-lg border border-zinc-700 px-3 py-1.5 text-left"
        >
          <Disc3 className={`h-4 w-4 text-amber-400 ${playing ? 'animate-spin' : ''}`} aria-hidden="true" />
          <span>
            <span className="block text-[10px] uppercase tracking-wider text-zinc-500">{`Pattern Groove (${pattern.bars}-Bar)`}</span>
            <span className="block text-sm font-semibold text-zinc-100" data-testid="groove-name">
              {pattern.name}
              {pattern.isCustom && (
                <span className="ml-2 rounded bg-violet-500/20 px-1 text-[10px] font-bold text-violet-300">Custom</span>
              )}
            </span>
          </span>
        </button>
        <div className="flex items-center gap-1">
          <button type="button" title="Decrease 1 BPM" onClick={() => nudge(-1)} className="rounded border border-zinc-700 p-1">
            <Minus className="h-3.5 w-3.5" aria-hidden="true" />
            <span className="sr-only">-</span>
          </button>
          <span className="min-w-[4.5rem] text-center font-mono text-sm" data-testid="groove-bpm">
            {bpm} <span className="text-[10px] text-zinc-500">BPM</span>
          </span>
          <button type="button" title="Increase 1 BPM" onClick={() => nudge(1)} className="rounded border border-zinc-700 p-1">
            <Plus className="h-3.5 w-3.5" aria-hidden="true" />
            <span className="sr-only">+</span>
          </button>
        </div>
        <span className="flex items-center gap-2 font-mono text-xs text-zinc-300" data-testid="groove-position">
          <i
            aria-hidden="true"
            className={`h-2 w-2 rounded-full ${playing && position.step % 4 === 0 ? 'bg-amber-400' : 'bg-zinc-700'}`}
          />
          {`BAR ${position.bar} . ${position.beat}`}
        </span>
        <div className="hidden gap-1 md:flex" aria-hidden="true">
          {Array.from({ length: 16 }, (_, i) => (
            <i
              key={i}
              className={`h-3 w-2 rounded-sm ${
                playing && position.step % 16 === i ? 'bg-amber-400' : i % 4 === 0 ? 'bg-zinc-500' : 'bg-zinc-700'
              }`}
            />
          ))}
        </div>
      </div>
      <p role="status" aria-live="polite" className="mt-2 text-xs text-zinc-400">
        {status}
      </p>
      {menuOpen && (
        <div className="absolute left-0 top-full z-30 mt-2 w-[26rem] max-w-[92vw] rounded-xl border border-zinc-700 bg-zinc-950 p-2 shadow-xl">
          <p className="px-3 py-1 text-[11px] font-bold uppercase tracking-wider text-zinc-500">Genre Beat Presets</p>
          <ul className="max-h-80 overflow-y-auto">
            {builtinGrooves.map((g) => grooveRow(g, g.description))}
            {customGrooves.length > 0 && (
              <>
                <li aria-hidden="true" className="my-2 border-t border-zinc-800" />
                <li className="px-3 py-1 text-[11px] font-bold uppercase tracking-wider text-zinc-500">Uploaded Custom Grooves</li>
                {customGrooves.map((g) => grooveRow(g, `${g.bars}-bar MIDI groove`))}
              </>
            )}
          </ul>
        </div>
      )}
    </div>
  );
}
