// The duplicates tool's pure rules: the record a kit pad is scanned as, the
// key of a duplicate in the tool's maps, the texts of a group, and the
// replacement a swap or an applied variation hands back for a pad.
import type { SoundRecord } from '../../engine/sound';
import { withoutExtension } from '../loopTool/model';

export interface DuplicateSoundItem {
  id?: number | null;
  filepath: string;
  filename: string;
  category: string;
  duration: number;
  note: string;
  pitch_hz?: number | null;
  brightness: number;
  peak_db?: number;
  rms_db?: number;
  file_size_bytes?: number;
  pad_index?: number | null;
  // A duplicate's own match with the group's original; null on an original.
  match_type?: string | null;
  similarity_score?: number | null;
}

export interface DuplicateGroup {
  group_id: string;
  match_type: string;
  similarity_score: number;
  original: DuplicateSoundItem;
  duplicates: DuplicateSoundItem[];
}

export interface DuplicateScanReport {
  total_scanned: number;
  duplicate_groups_count: number;
  total_duplicates_found: number;
  groups: DuplicateGroup[];
}

export interface TweakVibeInfo {
  id: string;
  name: string;
  description?: string;
  badge: string;
  icon: string;
  color?: string;
}

export interface TweakDuplicateResult {
  status: string;
  original_path?: string;
  output_path: string;
  filename: string;
  tweak_vibe: string;
  applied_notes: string;
  note: string;
  pitch_hz?: number | null;
  target_pad?: number | null;
}

// What the tool hands back for a duplicate's pad.
export interface PadReplacement {
  pad_index: number;
  name: string;
  filepath: string;
  dsp_notes: string;
  instrument_category: string;
  category: string;
  note: string;
  pitch_hz?: number | null;
}

export const DEFAULT_VIBE = 'vintage_12bit';

export const hasPad = (s: DuplicateSoundItem): s is DuplicateSoundItem & { pad_index: number } =>
  typeof s.pad_index === 'number';

export const duplicateKey = (s: DuplicateSoundItem) => (hasPad(s) ? `${s.filepath}_pad_${s.pad_index}` : s.filepath);

const text = (v: unknown) => (typeof v === 'string' && v !== '' ? v : undefined);
const num = (v: unknown) => (typeof v === 'number' && Number.isFinite(v) ? v : undefined);

// A kit pad as the scan reads it: its own measured loudness, so pads of one
// category and equal length are not taken for twins; fixed values only where
// the pad has none.
export function kitScanRecord(s: SoundRecord, i: number): Record<string, unknown> {
  const r: Record<string, unknown> = {
    filepath: s.filepath,
    filename: text(s.name) ?? text(s.filename) ?? `Pad_${i + 1}.wav`,
    category_heuristic: text(s.instrument_category) ?? text(s.category_heuristic) ?? 'Percussion',
  };
  if (s.perc_type !== undefined && s.perc_type !== null) r.perc_type = s.perc_type;
  r.duration = num(s.duration) ?? 0.4;
  r.sample_rate = 44100;
  r.channels = 2;
  r.bit_depth = 16;
  r.bpm = 120;
  r.note = text(s.note) ?? 'C';
  if (typeof s.pitch_hz === 'number') r.pitch_hz = s.pitch_hz;
  r.brightness = num(s.brightness) ?? 2000;
  r.peak_db = num(s.peak_db) ?? -0.5;
  r.rms_db = num(s.rms_db) ?? -12;
  r.rating = 1;
  r.pad_index = num(s.pad_index) ?? i;
  return r;
}

const matchLine = (kind: string, score: number) => `${kind} (${Math.round(score * 100)}% Match)`;

export const matchText = (g: DuplicateGroup) => matchLine(g.match_type, g.similarity_score);

// A duplicate's own kind and score: a byte copy and a twin in one group each
// say what they are. Null for an item that does not carry them (an original),
// which then shows no line of its own rather than the group's.
export const duplicateMatchText = (d: DuplicateSoundItem) =>
  typeof d.match_type === 'string' && typeof d.similarity_score === 'number'
    ? matchLine(d.match_type, d.similarity_score)
    : null;

export const groupTitle = (g: DuplicateGroup) => `Duplicate Group (${g.duplicates.length + 1} sounds)`;

export const originalTag = (s: DuplicateSoundItem) => (hasPad(s) ? `PAD ${s.pad_index + 1} • ORIGINAL` : 'PRIMARY / KEEP');

export const duplicateTag = (s: DuplicateSoundItem) => (hasPad(s) ? `PAD ${s.pad_index + 1} • DUPLICATE` : 'DUPLICATE COPY');

export function morphReplacement(dup: DuplicateSoundItem & { pad_index: number }, r: TweakDuplicateResult): PadReplacement {
  return {
    pad_index: dup.pad_index,
    name: withoutExtension(r.filename),
    filepath: r.output_path,
    dsp_notes: `Morphed • ${r.tweak_vibe} (${r.applied_notes})`,
    instrument_category: dup.category,
    category: dup.category,
    note: r.note,
    pitch_hz: r.pitch_hz,
  };
}

export function swapReplacement(dup: DuplicateSoundItem & { pad_index: number }, r: SoundRecord): PadReplacement {
  const filename = String(r.filename ?? '');
  return {
    pad_index: dup.pad_index,
    name: withoutExtension(filename),
    filepath: String(r.filepath ?? ''),
    dsp_notes: `Swapped with fresh ${dup.category} from library`,
    instrument_category: dup.category,
    category: dup.category,
    note: String(r.note ?? ''),
    pitch_hz: typeof r.pitch_hz === 'number' ? r.pitch_hz : null,
  };
}
