// The loop tool's pure rules: which library sounds a tab lists, the hit
// targets and destination pads, the request that cuts a hit out, and the pad
// placement made of the engine's answer.
import type { SoundRecord } from '../../engine/sound';
import type { PadPlacement } from '../../kitSession/requests';

export const PITCHES = ['C', 'C#', 'D', 'D#', 'E', 'F', 'F#', 'G', 'G#', 'A', 'A#', 'B'] as const;
export const LIST_LIMIT = 80;

export type TargetId = 'kick' | 'snare' | 'hihat' | 'oneshot' | 'manual';

export interface Target {
  id: TargetId;
  label: string;
  subtitle: string;
  symbol: string;
  // the destination pad a click on the card sets; none leaves it as it is
  pad?: number;
}

export const TARGETS: readonly Target[] = [
  { id: 'kick', label: 'Kick Drum', subtitle: 'Sub/Low punch', symbol: '🥁', pad: 0 },
  { id: 'snare', label: 'Snare Drum', subtitle: 'Snap / Noise body', symbol: '💥', pad: 1 },
  { id: 'hihat', label: 'Hi-Hat', subtitle: 'High sizzle / Crisp', symbol: '🎩', pad: 4 },
  { id: 'oneshot', label: 'Full One-Shot', subtitle: 'Complete hit body', symbol: '⚡' },
  { id: 'manual', label: 'Manual Slices', subtitle: '', symbol: '🎛️' },
];

export const DESTINATION_PADS: readonly string[] = [
  'Kick',
  'Snare',
  'Clap',
  '808/Bass',
  'Closed Hat',
  'Open Hat',
  'Mid Tom / Perc',
  'Hi Tom / Perc',
  'Cymbal / Crash',
  'Ride',
  'Rim / Shaker',
  'Snap / Cowbell',
  'Synth / Melodic',
  'Chop / Stab',
  'FX / Riser',
  'Vocal / One-Shot',
];

export const padLabel = (index: number) => `Pad ${index + 1} (${DESTINATION_PADS[index]})`;

export interface TransientCandidate {
  slice_index: number;
  start_sample?: number;
  end_sample?: number;
  start_sec?: number;
  duration_sec: number;
  detected_type: string;
  detected_note: string;
  detected_pitch_hz?: number | null;
  punch?: number;
  peak_db?: number;
  rms_db?: number;
  centroid_hz?: number;
}

export interface ExtractTransientResult {
  status: string;
  output_path: string;
  filename: string;
  transient_type: string;
  detected_note: string;
  detected_pitch_hz: number | null; // null: the hit has no clear pitch
  target_key?: string;
  tuned_note: string;
  tuned_pitch_hz: number | null;
  semitones_shifted: number;
  auto_tuned?: boolean;
  tuning_note?: string; // why a hit asked to be tuned was not
  duration_sec: number;
  peak_db?: number;
  rms_db?: number;
  target_pad?: number | null;
  all_transients?: TransientCandidate[];
}

// ---- the library list

export type GroupId = 'loops' | 'kicks' | '808' | 'snares' | 'hats' | 'percs' | 'melodic' | 'all';

export const GROUPS: readonly { id: GroupId; label: string }[] = [
  { id: 'loops', label: 'Loops & Breaks' },
  { id: 'kicks', label: 'Kicks' },
  { id: '808', label: '808/Bass' },
  { id: 'snares', label: 'Snares' },
  { id: 'hats', label: 'Hats' },
  { id: 'percs', label: 'Percs' },
  { id: 'melodic', label: 'Melodic' },
  { id: 'all', label: 'All' },
];

const low = (v: unknown) => (typeof v === 'string' ? v.toLowerCase() : '');

export const categoryOf = (s: SoundRecord) =>
  typeof s.category_heuristic === 'string' ? s.category_heuristic : typeof s.category === 'string' ? s.category : '';

export const fileNameOf = (s: SoundRecord): string => {
  if (typeof s.filename === 'string' && s.filename !== '') return s.filename;
  return baseName(typeof s.filepath === 'string' ? s.filepath : '');
};

// The part of a path after its last slash or backslash.
export const baseName = (path: string) => path.split(/[\\/]/).pop() ?? '';

// What a sound is, the engine has said: its category and type (read from its
// name's whole words, else from what it measures) and whether it is a loop
// (a loop's name or tempo, never its length alone). The view asks those,
// never the file name: "Phat Chord" holds no hat, "System Kick" no stem.
const storedCategory = (s: SoundRecord) => low(categoryOf(s)).trim();

// A loop the opening picks by itself: one the engine holds to be a loop.
function namedLoop(s: SoundRecord): boolean {
  return s.sample_type === 'loop' || storedCategory(s) === 'loop';
}

export function isLoopLike(s: SoundRecord): boolean {
  return namedLoop(s);
}

// The sound the dialog loads when it opens with nothing loaded.
export function firstLoop(library: SoundRecord[]): SoundRecord | undefined {
  return library.find(namedLoop) ?? library[0];
}

function inGroup(s: SoundRecord, group: GroupId): boolean {
  if (group === 'all') return true;
  const loop = isLoopLike(s);
  if (group === 'loops') return loop;
  if (loop) return false;
  const cat = storedCategory(s);
  switch (group) {
    case 'kicks':
      return cat === 'kick';
    case '808':
      return cat === 'bass' || cat === '808';
    case 'snares':
      // Claps and rims are stored as snares of their type.
      return cat === 'snare' || cat === 'clap';
    case 'hats':
      // Open hats and cymbals are stored as hats of their type.
      return cat === 'hihat' || cat === 'hat' || cat === 'cymbal';
    case 'percs':
      return cat === 'percussion';
    case 'melodic':
      return cat === 'synth' || cat === 'vocal' || cat === 'melodic';
  }
}

// The rows of the list: the search, then the tab, at most 80 in library order.
export function filterLibrary(library: SoundRecord[], group: GroupId, search: string): SoundRecord[] {
  const query = search.trim().toLowerCase();
  const out: SoundRecord[] = [];
  for (const s of library) {
    if (out.length === LIST_LIMIT) break;
    if (query !== '') {
      const fields = [fileNameOf(s), categoryOf(s), s.perc_type, s.note].map(low);
      if (!fields.some((f) => f.includes(query))) continue;
    }
    if (inGroup(s, group)) out.push(s);
  }
  return out;
}

// ---- texts

export const hitCount = (n: number) => `${n} ${n === 1 ? 'Hit' : 'Hits'} Detected`;

export const lengthText = (seconds: number) =>
  seconds >= 1 ? `${seconds.toFixed(1)}s` : `${Math.round(seconds * 1000)}ms`;

export const shiftTile = (st: number) => (st > 0 ? `+${st} st` : `${st} st`);

export const withHz = (note: string, hz: number | null | undefined) =>
  typeof hz === 'number' ? `${note} (${Math.round(hz)} Hz)` : 'no pitch';

// ---- requests and placement

export interface ExtractChoice {
  path: string;
  target: TargetId;
  slice: number | null;
  key: string;
  autoTune: boolean;
  pad: number;
}

// A manual slice goes as "auto" with its index; a target alone by its id.
export function extractRequest(c: ExtractChoice): Record<string, unknown> {
  const body: Record<string, unknown> = {
    loop_path: c.path,
    transient_type: c.target === 'manual' ? 'auto' : c.target,
  };
  if (c.slice !== null) body.slice_index = c.slice;
  body.target_key = c.key;
  body.auto_tune = c.autoTune;
  body.target_pad = c.pad;
  return body;
}

const stem = (filename: string) => {
  const dot = filename.lastIndexOf('.');
  return dot > 0 ? filename.slice(0, dot) : filename;
};

export { stem as withoutExtension };

export function padPlacement(result: ExtractTransientResult, pad: number): PadPlacement & { dsp_notes: string } {
  const st = result.semitones_shifted;
  return {
    pad_index: pad,
    name: stem(result.filename),
    filepath: result.output_path,
    dsp_notes:
      result.auto_tuned === false && result.tuning_note
        ? 'Not tuned: no clear pitch'
        : `Tuned to ${result.tuned_note} (${st >= 0 ? '+' : ''}${st}st)`,
    category: result.transient_type,
    note: result.tuned_note,
    pitch_hz: result.tuned_pitch_hz,
  };
}

// The line the library shows once a hit was kept: the engine indexed it when
// it was cut, and whether it was tuned is what the placement says.
export function keptInLibraryLine(p: { name: string; dsp_notes: string }): string {
  const notes = p.dsp_notes.replace(/^Not tuned/, 'not tuned').replace(/^Tuned/, 'tuned');
  return `Hit "${p.name}" is in your library, ${notes}.`;
}
