// What the enhancer view decides without the engine: which files it takes,
// how the queue changes, the loudness match of the audition, the display
// fall-backs of the controls, the spectrum bars and the files handed back to
// the kit. Pure functions, so the rules can be read and tested on their own.
import type { SoundRecord } from '../../engine/sound';

export type Params = Record<string, number | string | boolean>;

export interface Metrics {
  peak_db?: number;
  true_peak_db?: number;
  rms_db?: number;
  centroid_hz?: number;
  sample_rate?: number;
  bit_depth?: number;
  channels?: number;
  duration_sec?: number;
  spectrum_8bands?: number[];
  detected_mud_hz?: number;
  instrument?: string;
}

export const AUDIO_EXTENSIONS = ['.wav', '.aif', '.aiff', '.mp3', '.flac', '.ogg', '.snd'];
export const FILE_INPUT_ACCEPT = 'audio/*,.wav,.aif,.aiff,.mp3,.flac,.ogg,.snd';
export const DEFAULT_TEMPLATE = '{author}_{kit}_{instrument}_{n}';
// No author and no kit name until the producer gives them (or a kit is
// active): outputs are then named by the sound's role and number alone.
export const DEFAULT_AUTHOR = '';
export const DEFAULT_KIT_NAME = '';
export const ENHANCED_FOLDER = 'Enhanced_Samples';
export const DEFAULT_BATCH_FOLDER = '~/Music/MPC/Expansions/Enhanced_Samples';
export const KIT_PADS = 16;
export const SPECTRUM_BAND_LABELS = ['Sub', 'Bass', 'Mud', 'Mid', 'Punch', 'Snap', 'Air', 'Ultra'];

export const isSupportedAudio = (name: string) => {
  const lower = name.toLowerCase();
  return AUDIO_EXTENSIONS.some((ext) => lower.endsWith(ext));
};

// The text after the last slash or backslash.
export const lastComponent = (path: string) => path.split(/[/\\]/).pop() ?? '';

// The text before the last slash or backslash; empty when there is none.
export const folderOf = (path: string) => {
  const i = Math.max(path.lastIndexOf('/'), path.lastIndexOf('\\'));
  return i < 0 ? '' : path.slice(0, i);
};

// The last component without its extension, else "sample".
export const stemOf = (path: string) => {
  const name = lastComponent(path);
  const dot = name.lastIndexOf('.');
  const stem = dot > 0 ? name.slice(0, dot) : name;
  return stem || 'sample';
};

// The queue after loading `paths`: replaced, or the old queue followed by the
// new paths without repeats (first occurrence wins).
export function mergeQueue(queue: string[], paths: string[], append: boolean): string[] {
  const seen = new Set<string>();
  const out: string[] = [];
  for (const p of append ? [...queue, ...paths] : paths) {
    if (seen.has(p)) continue;
    seen.add(p);
    out.push(p);
  }
  return out;
}

// Removing one entry: a removed current file gives way to the first entry
// left, or to nothing.
export function removeFromQueue(queue: string[], current: string, path: string): { queue: string[]; current: string } {
  const rest = queue.filter((p) => p !== path);
  if (path !== current) return { queue: rest, current };
  return { queue: rest, current: rest[0] ?? '' };
}

export function loadStatus(paths: string[]): string {
  if (paths.length === 1) return `📥 Loaded ${paths.length} audio file into Sample Source! `;
  return `📥 Loaded ${paths.length} audio files into Sample Source! Auditioning "${lastComponent(paths[0] ?? '')}". Click 'Enhance All' to batch process.`;
}

// The audition's volume: full, except side B with matched loudness on and a
// render louder than the original, which is turned down to the original's
// RMS (never below 0.1).
export function matchedVolume(
  side: 'A' | 'B',
  matched: boolean,
  before: Metrics | null,
  after: Metrics | null,
): number {
  if (!matched || side !== 'B' || !before || !after) return 1;
  const a = before.rms_db;
  const b = after.rms_db;
  if (typeof a !== 'number' || typeof b !== 'number' || !Number.isFinite(a) || !Number.isFinite(b)) return 1;
  if (b <= a) return 1;
  return Math.min(1, Math.max(0.1, 10 ** ((a - b) / 20)));
}

// Display fall-backs: a missing or zero harshness frequency shows as 3800 Hz,
// a missing harshness cut as 1.5 dB.
export const harshnessFreq = (p: Params) => {
  const v = p.harshness_freq;
  return typeof v === 'number' && v !== 0 ? v : 3800;
};
export const harshnessCut = (p: Params) => (typeof p.harshness_cut_db === 'number' ? p.harshness_cut_db : 1.5);

export const num = (p: Params, key: string) => (typeof p[key] === 'number' ? (p[key] as number) : 0);

export interface Control {
  key: string;
  label: string;
  min: number;
  max: number;
  step: number;
  value: (p: Params) => number;
}

export interface ControlGroup {
  id: string;
  title: string;
  badge?: string;
  readout: (p: Params) => string;
  note?: string;
  sliders: Control[];
  toggle?: boolean; // the mono sub guard
}

const one = (v: number) => v.toFixed(1);

export const FIX_GROUPS: ControlGroup[] = [
  {
    id: 'hpf',
    title: 'Sub-Rumble High-Pass Filter',
    badge: 'HPF',
    readout: (p) => `${Math.round(num(p, 'highpass_freq'))} Hz`,
    note: 'Surgically cuts inaudible sub-sonic mud and DC offset below 30Hz, recovering up to +3dB mix headroom.',
    sliders: [{ key: 'highpass_freq', label: 'Sub-Rumble High-Pass Filter', min: 15, max: 60, step: 1, value: (p) => num(p, 'highpass_freq') }],
  },
  {
    id: 'mono',
    title: 'Strict Mono Sub Guard (<120 Hz)',
    badge: 'M/S ELLIPTICAL',
    readout: (p) => (p.strict_mono_sub === true ? '● Active' : '○ Bypassed'),
    note: 'Eliminates out-of-phase low-end stereo mud below 120Hz via a 4th-order Linkwitz-Riley Mid/Side elliptical filter. Sums sub energy to strict mono for club systems and phone speakers, while keeping stereo spread on mids and highs.',
    sliders: [],
    toggle: true,
  },
  {
    id: 'mud',
    title: 'Boxiness & Mud Notch Filter',
    badge: 'CORRECTIVE EQ',
    readout: (p) => `${Math.round(num(p, 'mud_freq'))} Hz · -${one(num(p, 'mud_cut_db'))} dB`,
    note: 'Carves out hollow cardboard boxiness, room resonances, and muddy lower-mid buildup (200-450Hz).',
    sliders: [
      { key: 'mud_freq', label: 'Notch Center', min: 150, max: 500, step: 1, value: (p) => num(p, 'mud_freq') },
      { key: 'mud_cut_db', label: 'Cut Depth (dB)', min: 0, max: 6, step: 0.5, value: (p) => num(p, 'mud_cut_db') },
    ],
  },
  {
    id: 'harsh',
    title: 'Piercing Harshness Tamer',
    badge: 'DE-HARSH',
    readout: (p) => `${Math.round(harshnessFreq(p))} Hz · -${one(harshnessCut(p))} dB`,
    note: 'Tames abrasive clatter, aggressive hi-hat glare, and painful ear-piercing digital clipping resonances (2.5-5.5kHz).',
    sliders: [
      { key: 'harshness_freq', label: 'Harshness Freq', min: 2500, max: 6000, step: 100, value: harshnessFreq },
      { key: 'harshness_cut_db', label: 'Tame Cut (dB)', min: 0, max: 6, step: 0.5, value: harshnessCut },
    ],
  },
  {
    id: 'shelf',
    title: '200 Hz Boxiness Shelf',
    readout: (p) => `${one(num(p, 'eq_200hz'))} dB`,
    sliders: [{ key: 'eq_200hz', label: '200 Hz Boxiness Shelf', min: -6, max: 2, step: 0.5, value: (p) => num(p, 'eq_200hz') }],
  },
];

export const SWEETEN_GROUPS: ControlGroup[] = [
  {
    id: 'punch',
    title: 'Transient Attack Shaper',
    badge: 'PUNCH',
    readout: (p) => `+${one(num(p, 'transient_attack_boost'))} dB`,
    note: 'Injects aggressive initial transient crack and slap to punch straight through dense productions.',
    sliders: [
      { key: 'transient_attack_boost', label: 'Transient Attack Shaper', min: 0, max: 5, step: 0.25, value: (p) => num(p, 'transient_attack_boost') },
    ],
  },
  {
    id: 'warmth',
    title: 'Analog Harmonic Saturation',
    badge: 'WARMTH',
    readout: (p) => `${(num(p, 'saturation_drive') * 100).toFixed(0)}% Drive`,
    note: 'Enriches dry samples with vacuum tube even-harmonics or tape-style saturation warmth.',
    sliders: [
      { key: 'saturation_drive', label: 'Analog Harmonic Saturation', min: 0, max: 1, step: 0.05, value: (p) => num(p, 'saturation_drive') },
    ],
  },
  {
    id: 'air',
    title: 'Presence / Snap Boost',
    badge: 'AIR',
    readout: (p) => `+${one(num(p, 'presence_boost_db'))} dB`,
    note: 'Enhances high-frequency sizzle, snare wire snap, and expensive studio sheen.',
    sliders: [
      { key: 'presence_boost_db', label: 'Presence / Snap Boost', min: 0, max: 5, step: 0.25, value: (p) => num(p, 'presence_boost_db') },
    ],
  },
  {
    id: 'vintage',
    title: 'Lo-Fi Tape Wobble',
    badge: 'VINTAGE',
    readout: (p) => `${(num(p, 'wow_flutter') * 100).toFixed(0)}%`,
    note: 'Vintage cassette motor wow & flutter modulation for lo-fi character.',
    sliders: [{ key: 'wow_flutter', label: 'Lo-Fi Tape Wobble', min: 0, max: 1, step: 0.05, value: (p) => num(p, 'wow_flutter') }],
  },
];

// The parameters after one control moved (a slider's text parsed as a
// number) or the mono guard toggled.
export function changeParam(p: Params, key: string, value?: string): Params {
  if (key === 'strict_mono_sub') return { ...p, strict_mono_sub: p.strict_mono_sub !== true };
  return { ...p, [key]: Number(value) };
}

export interface SpectrumBar {
  label: string;
  pre: number;
  post: number;
}

// Per band: the pre value (0 without an analysis) and the post value (the pre
// value without a render).
export function spectrumBars(before: Metrics | null, after: Metrics | null): SpectrumBar[] {
  return SPECTRUM_BAND_LABELS.map((label, i) => {
    const pre = before?.spectrum_8bands?.[i] ?? 0;
    const post = after?.spectrum_8bands?.[i] ?? pre;
    return { label, pre, post };
  });
}

// A bar's height in percent of the plot.
export const barHeight = (v: number) => Math.min(100, Math.max(6, v * 100));

// One file a batch wrote, with the source it came from.
export interface BatchOutput {
  source: string;
  output: string;
}

export interface SendBackInput {
  kitSamples: SoundRecord[];
  batchFiles: BatchOutput[];
  enhancedFile: string;
  currentFile: string;
  instrument?: string;
}

const str = (v: unknown) => (typeof v === 'string' ? v : '');

function looseItem(path: string, position: number, instrument: string): SoundRecord {
  const name = lastComponent(path);
  const bare = name.replace(/\.wav$/i, '');
  return {
    filepath: path,
    filename: name || 'sample.wav',
    name: bare || 'sample',
    instrument,
    category: instrument,
    category_heuristic: instrument,
    pad_index: position,
    is_polished: true,
  };
}

// The files handed back to the kit. With kit samples, one item per sample:
// its polished path is the batch output made from that sample's file (paired
// by source path: a batch skips files, so positions drift), else the
// enhanced file when the current file is that sample (by path or name);
// samples without one travel unchanged but for their pad index. Without kit
// samples: the batch outputs, else the enhanced file, else the current file.
export function sendBackItems(input: SendBackInput): SoundRecord[] {
  const { kitSamples, batchFiles, enhancedFile, currentFile } = input;
  if (kitSamples.length > 0) {
    const items: SoundRecord[] = kitSamples.map((sample, i) => {
      const padIndex = typeof sample.pad_index === 'number' ? sample.pad_index : i;
      const source = str(sample.filepath);
      const matchesCurrent =
        currentFile !== '' && (currentFile === source || currentFile === str(sample.filename));
      const fromBatch = source ? batchFiles.find((b) => b.source === source)?.output : undefined;
      const polished = fromBatch || (enhancedFile && matchesCurrent ? enhancedFile : '');
      if (!polished) return { ...sample, pad_index: padIndex };
      return { ...sample, filepath: polished, filename: lastComponent(polished), is_polished: true, pad_index: padIndex };
    });
    // A polished sound that is none of the kit's pads goes onto the first
    // free pad rather than being dropped; with every pad taken it stays out
    // (the caller says so).
    if (enhancedFile && batchFiles.length === 0 && !items.some((s) => s.filepath === enhancedFile)) {
      const free = freePad(items);
      if (free !== undefined) items.push(looseItem(enhancedFile, free, input.instrument || 'Drums'));
    }
    return items;
  }
  if (batchFiles.length > 0) return batchFiles.map((b, i) => looseItem(b.output, i, 'Drums'));
  const single = enhancedFile || currentFile;
  if (!single) return [];
  return [looseItem(single, 0, input.instrument || 'Kick')];
}

// The lowest of a kit's sixteen pads that no item sits on.
export function freePad(items: readonly SoundRecord[]): number | undefined {
  const taken = new Set(items.map((s, i) => (typeof s.pad_index === 'number' ? s.pad_index : i)));
  for (let pad = 0; pad < KIT_PADS; pad++) if (!taken.has(pad)) return pad;
  return undefined;
}

// Where a kept render goes: the engine's own "Enhanced_Samples" folder under
// its export root, never the folder of the producer's source. Empty when the
// root is not known.
export function keptRenderPath(outputRoot: string, source: string): string {
  if (!outputRoot) return '';
  const sep = outputRoot.includes('\\') && !outputRoot.includes('/') ? '\\' : '/';
  return [outputRoot.replace(/[\\/]+$/, ''), ENHANCED_FOLDER, `${stemOf(source)}_enhanced.wav`].join(sep);
}

// The folder a batch wrote into, as its files say; else the engine's folder
// under the export root; else the named fall-back.
export function batchFolder(outputs: readonly string[], outputRoot: string): string {
  const written = outputs.find((o) => o !== '');
  if (written) return folderOf(written);
  if (outputRoot) return folderOf(keptRenderPath(outputRoot, 'x'));
  return DEFAULT_BATCH_FOLDER;
}

// The folder "Direct to MPC" installs: the kit's, else the enhanced file's,
// else the current file's.
export function installFolder(kitDir: string, enhancedFile: string, currentFile: string): string {
  if (kitDir) return kitDir;
  if (enhancedFile) return folderOf(enhancedFile);
  if (currentFile) return folderOf(currentFile);
  return '';
}

export const formatDb = (v: number | undefined) => (typeof v === 'number' && Number.isFinite(v) ? v.toFixed(1) : '—');

// An input a batch or a polish did not write, and why, as the engine names it.
export interface FailedInput {
  filepath: string;
  reason: string;
}

export function readFailed(reply: Record<string, unknown>): FailedInput[] {
  if (!Array.isArray(reply.failed)) return [];
  return reply.failed
    .filter((f): f is Record<string, unknown> => f !== null && typeof f === 'object')
    .map((f) => ({ filepath: str(f.filepath), reason: str(f.reason) }));
}

// "name.wav — why": the file name is what the producer recognises.
export const failureLine = (f: FailedInput) => `${lastComponent(f.filepath) || f.filepath || '(no path)'} — ${f.reason || 'not written'}`;

const countOf = (v: unknown, fallback: number) => (typeof v === 'number' && Number.isFinite(v) ? v : fallback);

export interface Outcome {
  line: string;
  failures: string[];
}

// The "Batch Complete" line: how many of the queued files were written, and
// one line per file that was not.
export function batchOutcome(reply: Record<string, unknown>, queued: number): Outcome {
  const results = Array.isArray(reply.results) ? reply.results.length : 0;
  const written = countOf(reply.processed_count, results);
  const asked = countOf(reply.requested_count, queued);
  const failed = readFailed(reply);
  if (failed.length === 0) return { line: `🎉 Batch Complete: Successfully polished ${written} of ${asked} drum samples!`, failures: [] };
  const mark = written === 0 ? '❌' : '⚠️';
  return {
    line: `${mark} Batch Complete: polished ${written} of ${asked} drum samples; ${failed.length} could not be written:`,
    failures: failed.map(failureLine),
  };
}

// What a kit polish did: every pad mastered, or how many and which were not
// (those keep their files). `ok` is false when the engine polished no pad.
export function polishOutcome(reply: Record<string, unknown>, vibe: string, pads: number, where: string): Outcome & { ok: boolean } {
  const done = countOf(reply.polished_count, pads);
  const asked = countOf(reply.requested_count, pads);
  const failed = readFailed(reply);
  if (reply.status === 'success' && failed.length === 0)
    return { ok: true, line: `✨ Mastered all ${done} pads with ${vibe} DSP! ${where}`, failures: [] };
  if (reply.status !== 'success' && reply.status !== 'partial')
    return { ok: false, line: `❌ Failed to polish kit: ${str(reply.message) || 'Unknown error'}`, failures: failed.map(failureLine) };
  return {
    ok: true,
    line: `⚠️ Mastered ${done} of ${asked} pads with ${vibe} DSP; ${failed.length} could not be polished and kept their files. ${where}`,
    failures: failed.map(failureLine),
  };
}
