// The pure rules of the library view and the folder inspector: counts, the
// fresh share, folder badges, the inspector's totals and filters, and the
// formats they show. Kept apart from the components so they can be tested.
import type { Sound } from '../../engine/sound';

export interface ScanPathItem {
  path: string;
  files_found?: number;
  total_files?: number;
  checkpoint_index?: number;
  checkpoint_last_file?: string;
  status?: string;
  online?: boolean;
  last_scanned_at?: string | null;
  key_distribution?: Record<string, number>;
  category_counts?: Record<string, number>;
  // the sounds of the folder that can be played: the one count its row shows
  sound_count?: number;
  // the files of the folder no reader decoded, by path
  unreadable_files?: string[];
}

export interface RecentKitItem {
  id?: number;
  kit_name: string;
  vibe?: string;
  created_at?: string;
  // the stars the kit was given, 0 when not rated
  prompt_rating?: number;
}

export interface LibraryStats {
  total_sounds?: number;
  fresh_count?: number;
  recently_used_count?: number;
  kits_generated?: number;
  categories?: Record<string, number>;
  scan_paths?: ScanPathItem[];
  recent_kits?: RecentKitItem[];
  // files no reader decoded, counted apart from the sounds
  unreadable_count?: number;
}

// A sound of the library's listing: the engine's sound record, of which the
// views count on the path and the name only; a pitch is absent or null where
// none was measured, and `category` is read where a sound carries no
// category_heuristic.
export type SampleInfo = Omit<Partial<Sound>, 'pitch_hz'> &
  Pick<Sound, 'filepath' | 'filename'> & { pitch_hz?: number | null; category?: string };

export const PITCH_NAMES = ['C', 'C#', 'D', 'D#', 'E', 'F', 'F#', 'G', 'G#', 'A', 'A#', 'B'] as const;

const CATEGORY_COLOURS: Record<string, string> = {
  Kick: 'bg-red-500/15 text-red-300 border-red-500/30',
  Snare: 'bg-orange-500/15 text-orange-300 border-orange-500/30',
  Hihat: 'bg-yellow-500/15 text-yellow-300 border-yellow-500/30',
  Bass: 'bg-blue-500/15 text-blue-300 border-blue-500/30',
  Synth: 'bg-purple-500/15 text-purple-300 border-purple-500/30',
  Vocal: 'bg-pink-500/15 text-pink-300 border-pink-500/30',
  Loop: 'bg-cyan-500/15 text-cyan-300 border-cyan-500/30',
  Percussion: 'bg-emerald-500/15 text-emerald-300 border-emerald-500/30',
};

export const categoryColour = (category: string | undefined) =>
  CATEGORY_COLOURS[category ?? ''] ?? 'bg-zinc-500/15 text-zinc-300 border-zinc-500/30';

export const count = (n: number | undefined | null) => (typeof n === 'number' && Number.isFinite(n) ? n : 0);
export const formatCount = (n: number | undefined | null) => count(n).toLocaleString();

// Halves round upward; an empty library is all fresh.
export function freshPercent(stats: LibraryStats | null): number {
  const total = count(stats?.total_sounds);
  return total > 0 ? Math.round((count(stats?.fresh_count) / total) * 100) : 100;
}

export const freshHintShown = (percent: number) => percent < 30;

// Largest first; equal counts keep the reply's order (the sort is stable).
export function sortedCategories(categories: Record<string, number> | undefined): [string, number][] {
  return Object.entries(categories ?? {}).sort((a, b) => count(b[1]) - count(a[1]));
}

// The engine writes its times as UTC without a zone mark; they are read as
// UTC and shown in local time. A text that is no such time shows unchanged.
export function parseEngineTime(text: string): Date | null {
  const m = /^(\d{4})-(\d{2})-(\d{2})[ T](\d{2}):(\d{2}):(\d{2})/.exec(text.trim());
  if (!m) return null;
  const d = new Date(Date.UTC(+m[1], +m[2] - 1, +m[3], +m[4], +m[5], +m[6]));
  return Number.isNaN(d.getTime()) ? null : d;
}

export function formatEngineDate(text: string | null | undefined): string {
  if (!text) return '—';
  const d = parseEngineTime(text);
  return d ? d.toLocaleString() : text;
}

export function formatEngineTimeOfDay(text: string | null | undefined): string {
  if (!text) return 'Recent';
  const d = parseEngineTime(text);
  return d ? d.toLocaleTimeString() : text;
}

const present = (n: number | undefined | null) => (typeof n === 'number' && n !== 0 ? n : undefined);
const percentOf = (done: number, total: number) => (total > 0 ? Math.min(100, Math.round((done / total) * 100)) : 100);

export interface FolderRowState {
  total: number;
  done: number;
  complete: boolean;
  percent: number;
  badge: string;
  tone: 'red' | 'green' | 'amber';
  // the playable sounds of the folder, as both its badge and its line count them
  sounds: number;
}

export function folderRow(item: ScanPathItem): FolderRowState {
  const total = present(item.total_files) ?? present(item.files_found) ?? 0;
  const done = present(item.checkpoint_index) ?? present(item.files_found) ?? 0;
  const complete = item.status === 'complete' || (total > 0 && done >= total);
  const percent = percentOf(done, total);
  // The sounds are what the engine counts as playable in the folder: files no
  // reader decoded are among the files found, but they are no sounds.
  const sounds =
    typeof item.sound_count === 'number'
      ? count(item.sound_count)
      : item.category_counts
        ? Object.values(item.category_counts).reduce((a, n) => a + count(n), 0)
        : count(item.files_found);
  if (item.online === false) return { total, done, complete, percent, badge: 'Offline Drive', tone: 'red', sounds };
  if (complete)
    return { total, done, complete, percent, badge: `✓ 100% Verified (${formatCount(sounds)} sounds)`, tone: 'green', sounds };
  return {
    total,
    done,
    complete,
    percent,
    badge: `Checkpoint: ${formatCount(done)}/${formatCount(total)} (${percent}%)`,
    tone: 'amber',
    sounds,
  };
}

// The listing holds at most the newest sounds of a large library: the view
// says so, and how many there are in all, rather than pass a part for the whole.
export function listingNote(reply: { listed?: unknown; total?: unknown; truncated?: unknown }): string {
  const listed = typeof reply.listed === 'number' ? count(reply.listed) : 0;
  const total = typeof reply.total === 'number' ? count(reply.total) : 0;
  if (reply.truncated !== true || total <= listed) return '';
  return `Showing the newest ${formatCount(listed)} of ${formatCount(total)} sounds.`;
}

export const recatalogBar = (processed: number, total: number) =>
  total > 0 ? Math.round((processed / total) * 100) : 0;

// What the engine's re-catalog reports; no model takes part in it.
export interface RecatalogStatus {
  running: boolean;
  processed: number;
  total: number;
  reclassified: number;
  cancelled: boolean;
  unreadableCount: number;
  error: string | null;
}

const plural = (n: number, one: string, many: string) => `${formatCount(n)} ${n === 1 ? one : many}`;

// The banner when the job starts: how many sounds it will look at.
export function recatalogStartText(queued: number): string {
  if (queued === 0)
    return 'Nothing to re-catalog: every sound is named for its role, silent or longer than 4 s (by rule, no model).';
  return `Re-catalog started by rule — checking the stored role of ${plural(queued, 'sound', 'sounds')}.`;
}

// The banner when the job ends: what it looked at and changed, what it
// could not read, whether it was stopped or failed.
export function recatalogEndText(s: RecatalogStatus): { type: 'ok' | 'error'; text: string } {
  const counts = `${formatCount(s.processed)} of ${plural(s.total, 'sound', 'sounds')} looked at, ${formatCount(s.reclassified)} reclassified`;
  const unread = s.unreadableCount > 0 ? `; ${plural(s.unreadableCount, 'file', 'files')} could not be read` : '';
  if (s.error) return { type: 'error', text: `Re-catalog stopped: ${s.error} (${counts}${unread}).` };
  if (s.cancelled) return { type: 'ok', text: `Re-catalog stopped by you — ${counts}${unread}.` };
  return { type: 'ok', text: `Re-catalog complete (by rule) — ${counts}${unread}.` };
}

export const recatalogLabel = (s: RecatalogStatus) =>
  s.running ? 'Measuring each sound by rule…' : s.error || s.cancelled ? 'Re-catalog stopped' : 'Re-catalog complete';

// ---- folder inspector ----

export const pitchName = (note: string | undefined) => (note ?? '').replace(/\d/g, '').trim().toUpperCase();

export interface InspectorTotals {
  total: number;
  done: number;
  percent: number;
  complete: boolean;
}

// Only an absent value falls back to the loaded sounds; 0 stays 0.
export function inspectorTotals(info: ScanPathItem | null, loaded: number): InspectorTotals {
  const total = typeof info?.total_files === 'number' ? info.total_files : loaded;
  const done = typeof info?.checkpoint_index === 'number' ? info.checkpoint_index : loaded;
  return { total, done, percent: percentOf(done, total), complete: info?.status === 'complete' || (total > 0 && done >= total) };
}

// Counts per pitch name: the engine counts by full note text ("A#1", "A#3"),
// so every octave of a pitch class is summed under its name.
export function keyCounts(info: ScanPathItem | null, samples: SampleInfo[]): Record<string, number> {
  const out: Record<string, number> = {};
  const add = (note: string | undefined, n: number) => {
    const k = pitchName(note);
    if (k !== '') out[k] = (out[k] ?? 0) + n;
  };
  if (info?.key_distribution && Object.keys(info.key_distribution).length > 0) {
    for (const [note, n] of Object.entries(info.key_distribution)) add(note, count(n));
    return out;
  }
  for (const s of samples) add(s.note, 1);
  return out;
}

export function categoryCounts(info: ScanPathItem | null, samples: SampleInfo[]): Record<string, number> {
  if (info?.category_counts && Object.keys(info.category_counts).length > 0) return info.category_counts;
  const out: Record<string, number> = {};
  for (const s of samples) {
    const c = s.category_heuristic ?? '';
    out[c] = (out[c] ?? 0) + 1;
  }
  return out;
}

export type SoundType = 'all' | 'one_shot' | 'loop';

export interface InspectorFilters {
  search: string;
  key: string | null;
  category: string | null;
  type: SoundType;
}

export function filterSamples(samples: SampleInfo[], f: InspectorFilters): SampleInfo[] {
  const q = f.search.trim().toLowerCase();
  return samples.filter((s) => {
    if (q !== '') {
      const fields = [s.filename, s.category_heuristic, s.note, ...(s.tags ?? [])];
      if (!fields.some((t) => (t ?? '').toLowerCase().includes(q))) return false;
    }
    if (f.key !== null && pitchName(s.note) !== f.key) return false;
    if (f.category !== null && s.category_heuristic !== f.category) return false;
    if (f.type === 'one_shot' && s.sample_type === 'loop') return false;
    if (f.type === 'loop' && s.sample_type !== 'loop') return false;
    return true;
  });
}

// The tempo line of a sound: a one-shot has no tempo, and a loop shows one
// only when the engine read it from the name (0 is not known).
export function tempoText(s: SampleInfo): string {
  const loop = s.sample_type === 'loop' || s.category_heuristic === 'Loop';
  if (!loop) return 'One-Shot Hit';
  return count(s.bpm) > 0 ? `${s.bpm} BPM` : 'Loop · tempo unknown';
}

// The header's format; a sound stored before the format was kept has 0s.
export function formatText(s: SampleInfo): string {
  const rate = count(s.sample_rate);
  const bits = count(s.bit_depth);
  if (rate <= 0 || bits <= 0) return 'format not measured';
  return `${rate / 1000}kHz / ${bits}-bit`;
}

export const formatLength = (seconds: number | undefined) => {
  const d = count(seconds);
  return d >= 1 ? `${d.toFixed(2)}s` : `${Math.round(d * 1000)}ms`;
};

export const fileNameOf = (path: string) => path.split(/[\\/]/).pop() ?? path;
