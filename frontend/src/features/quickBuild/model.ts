// The quick build view's rules, as plain functions over the engine's records:
// the pad list of a kit, the build and swap bodies, the kit record a loop chop
// makes, and when the tuned 808 panel applies. The hooks hold the state; these
// decide what it means.
import type { SoundRecord } from '../../engine/sound';
import { adoptWrittenPaths } from '../../kitSession/session';
import { midiNoteName, NOTE_NAMES } from '../midi/mapping';

export interface KickStyle {
  id: string;
  name: string;
  description: string;
  sub_freq_hz: number;
  attack_boost_db: number;
  mud_cut_hz: number;
  saturation_mode: string;
}

export interface Genre {
  id: string;
  name: string;
  badge: string;
  description: string;
  default_bpm: number;
  kick_styles: KickStyle[];
  visual_prompt: string;
  color_theme: string[];
}

export interface QualityReport {
  tonal_root_note?: string;
  tonal_total?: number;
  tonal_compatibility_ratio?: number;
  tonal_clashes?: string[];
  kick_808_decoupled?: boolean;
  collision_guard_notes?: string;
  missing_core_categories?: string[];
  passes_strict_mode?: boolean;
  repeated_sounds?: string[];
  roles_without_candidates?: string[];
}

export interface KitEntry {
  pad_index?: number;
  quadrant_index?: number | null;
  quadrant_code?: string | null;
  name?: string;
  filename?: string;
  instrument_category?: string;
  filepath: string;
  dsp_notes?: string;
  perc_type?: string | null;
  root_note?: string;
}

export interface QuickKit {
  kit_name: string;
  genre_id: string;
  genre_name: string;
  kick_style_name: string;
  kit_mode: string;
  output_folder: string;
  xtd_path: string;
  // The cover the kit has, empty when it has none.
  artwork_path: string;
  // Why the cover is not the one asked for (a picture the engine could not
  // use, none chosen); empty or absent when it is.
  artwork_note?: string;
  // The program files the kit folder holds, as the engine found them after writing.
  program_files?: string[];
  samples: KitEntry[];
  local_engines?: { sd_webui_available?: boolean; disk_checkpoints?: string[]; recommended_engine?: string };
  quality_report?: QualityReport;
  visual_prompt?: string;
}

export type CurationMode = 'short_one_shots' | 'extended_samples' | 'loops_and_truncate';

export const CURATION_MODES: ReadonlyArray<{ value: CurationMode; label: string; line: string; maxSec: number }> = [
  {
    value: 'short_one_shots',
    label: '⚡ Short One-Shots (~2.0s)',
    line: 'Crisp ~2s one-shots only. Blocks loops & auto-trims long tails.',
    maxSec: 2,
  },
  {
    value: 'extended_samples',
    label: '🎵 Extended Samples (≤8.0s)',
    line: 'Allows longer vocal chops, chord swells & sustained 808s.',
    maxSec: 8,
  },
  {
    value: 'loops_and_truncate',
    label: '✂️ Loops & Auto-Truncate (~2.0s)',
    line: 'Selects loops/stems & chops them at the first transient to ~2s.',
    maxSec: 2,
  },
];

export const maxDurationFor = (mode: CurationMode) => (mode === 'extended_samples' ? 8 : 2);

export const FALLBACK_GENRE_ID = 'afrobeat';
export const FALLBACK_KICK_ID = 'punchy_afropop';

export function currentGenre(genres: Genre[], id: string): Genre | undefined {
  return genres.find((g) => g.id === id) ?? genres[0];
}

export function currentKick(genre: Genre | undefined, id: string): KickStyle | undefined {
  if (!genre) return undefined;
  return genre.kick_styles.find((k) => k.id === id) ?? genre.kick_styles[0];
}

// The sixteen pads a kit shows: the entries themselves up to 16, else one
// entry per pad (its first zone, else its first entry, else by position).
export function padList(kit: QuickKit | null): KitEntry[] {
  const samples = kit?.samples ?? [];
  if (samples.length <= 16) return samples;
  const pads: KitEntry[] = [];
  for (let p = 0; p < 16; p += 1) {
    const pick =
      samples.find((s) => s.pad_index === p && (s.quadrant_index === 0 || s.quadrant_code === 'LL')) ??
      samples.find((s) => s.pad_index === p) ??
      samples[4 * p] ??
      samples[p];
    if (pick) pads.push(pick);
  }
  return pads;
}

export interface BuildSettings {
  genreId: string;
  kickStyleId: string;
  kitName: string;
  kitMode: string;
  polish: boolean;
  padPresetId: string;
  curationMode: CurationMode;
}

export function buildBody(s: BuildSettings): Record<string, unknown> {
  const name = s.kitName.trim();
  return {
    genre_id: s.genreId,
    kick_style_id: s.kickStyleId,
    ...(name ? { kit_name: name } : {}),
    kit_mode: s.kitMode,
    polish_samples: s.polish,
    pad_preset_id: s.padPresetId,
    curation_mode: s.curationMode,
    max_duration_sec: maxDurationFor(s.curationMode),
  };
}

// The folder a kit folder sits in: the text before its last separator (a
// trailing separator counts as the last one's component).
export function outputDirOf(folder: string): string {
  const trimmed = folder.replace(/[\\/]+$/, '');
  const cut = Math.max(trimmed.lastIndexOf('/'), trimmed.lastIndexOf('\\'));
  return cut >= 0 ? trimmed.slice(0, cut) : '';
}

// A kit entry as the sample record the swap route reads.
export function sampleRecordOf(e: KitEntry): SoundRecord {
  return {
    filepath: e.filepath,
    filename: e.filename ?? e.name ?? '',
    category_heuristic: e.instrument_category ?? '',
    perc_type: e.perc_type ?? null,
    duration: 0,
    sample_rate: 44100,
    channels: 2,
    bit_depth: 16,
    bpm: 0,
    note: e.root_note ?? '',
    brightness: 0,
    peak_db: 0,
    rms_db: 0,
    rating: 0,
    pad_index: e.pad_index,
    quadrant_index: e.quadrant_index,
    quadrant_code: e.quadrant_code,
  };
}

export function swapBody(kit: QuickKit, pad: number, curationMode: CurationMode): Record<string, unknown> {
  const many = kit.samples.length > 16;
  return {
    current_samples: padList(kit).map(sampleRecordOf),
    pad_index: pad,
    use_library: true,
    folder_paths: [],
    kit_name: kit.kit_name,
    output_dir: outputDirOf(kit.output_folder),
    kit_mode: kit.kit_mode,
    ...(many ? { quadrant_samples: kit.samples.map(sampleRecordOf) } : {}),
    curation_mode: curationMode,
    max_duration_sec: maxDurationFor(curationMode),
  };
}

const text = (v: unknown) => (typeof v === 'string' ? v : '');

// The kit's entries after a swap reply: each position keeps its old fields and
// takes the new sound; the replaced pad's entries say so.
export function mergeReplacement(old: KitEntry[], fresh: SoundRecord[], pad: number): KitEntry[] {
  const many = fresh.length > 16;
  return fresh.map((r, i) => {
    const before = old[i] ?? { filepath: '' };
    const padIndex = typeof r.pad_index === 'number' ? r.pad_index : many ? Math.floor(i / 4) : i;
    return {
      ...before,
      filepath: text(r.filepath),
      name: text(r.filename),
      filename: text(r.filename),
      instrument_category: text(r.category_heuristic),
      perc_type: typeof r.perc_type === 'string' ? r.perc_type : null,
      root_note: text(r.note),
      pad_index: padIndex,
      dsp_notes: padIndex === pad ? 'Matched replacement' : (before.dsp_notes ?? ''),
    };
  });
}

// The entry a pad number names: the first with that pad index, else by position.
export function entryIndexForPad(samples: KitEntry[], pad: number): number {
  const i = samples.findIndex((s) => s.pad_index === pad);
  return i >= 0 ? i : pad < samples.length ? pad : -1;
}

export const AUDIO_EXTENSIONS = ['.wav', '.aif', '.aiff', '.mp3', '.flac'];
export const isSupportedAudio = (name: string) => AUDIO_EXTENSIONS.some((x) => name.toLowerCase().endsWith(x));

// A chop's label is the kind of hit the engine measured it to begin with.
export function chopCategory(chop: { category?: string }): string {
  return chop.category?.trim() || 'Percussion';
}

export interface ChopReply {
  kit_name?: string;
  output_dir?: string;
  xtd_path?: string;
  artwork_path?: string;
  chops?: Array<{ new_filename?: string; output_path?: string; category?: string }>;
  program_files?: string[];
}

// The kit record of a chopped loop, in the shape the later steps read.
export function chopKitRecord(reply: ChopReply, genre: Pick<Genre, 'id' | 'name'>): QuickKit {
  const name = reply.kit_name ?? '';
  const dir = reply.output_dir ?? '';
  return {
    kit_name: name,
    genre_id: genre.id,
    genre_name: genre.name,
    kick_style_name: 'Breakbeat Onset Chop',
    kit_mode: 'standard',
    output_folder: dir,
    xtd_path: reply.xtd_path ?? `${dir}/${name}.xtd`,
    artwork_path: reply.artwork_path ?? `${dir}/com.tessaloop.ai.${name.toLowerCase()}.jpg`,
    ...(Array.isArray(reply.program_files) ? { program_files: reply.program_files } : {}),
    local_engines: { sd_webui_available: false, disk_checkpoints: [], recommended_engine: 'procedural' },
    visual_prompt: `Vintage vinyl breakbeat chops, ${genre.name} typography`,
    samples: (reply.chops ?? []).map((c, t) => ({
      pad_index: t,
      name: text(c.new_filename).replace('.wav', ''),
      filepath: text(c.output_path),
      dsp_notes: `Slice ${t + 1} • Attack Punch • Mud Notch`,
      instrument_category: chopCategory(c),
    })),
  };
}

export const chopKitName = (typed: string, badge: string) => typed.trim() || `${badge}_BreakChops`;

// The tuned 808 panel: a sound the engine holds to be an 808 or a bass (its
// category, read from its name's whole words or what it measures). The
// view reads no word of the name itself: "808 Kick" is a kick.
export const showsTuned808 = (e: KitEntry | undefined) => {
  const category = (e?.instrument_category ?? '').trim().toLowerCase();
  return category === 'bass' || category === '808';
};

// The MIDI note of a note the engine measured ("A1" is 55 Hz, MIDI 33: A4 is
// 69); none without an octave or outside 0-127.
export function midiOfNote(note: string | null | undefined): number | undefined {
  const m = /^([A-G]#?)(-?\d+)$/.exec((note ?? '').trim());
  if (!m) return undefined;
  const n = (Number(m[2]) + 1) * 12 + (NOTE_NAMES as readonly string[]).indexOf(m[1]);
  return n >= 0 && n <= 127 ? n : undefined;
}

// A MIDI note in the labels of the root-note list (MIDI 36 is C2, as everywhere).
const keyLabel = (n: number) => `${midiNoteName(n)} (MIDI ${n})`;

// The root-note choices of a pad: the fixed list, with the note measured in
// the pad's sound marked (and added when the list lacks it).
export function rootNoteOptions(measured: number | undefined): ReadonlyArray<{ value: number; label: string }> {
  if (measured === undefined) return ROOT_NOTES;
  const mark = ' - measured in the sound';
  if (ROOT_NOTES.some((n) => n.value === measured))
    return ROOT_NOTES.map((n) => (n.value === measured ? { ...n, label: n.label + mark } : n));
  return [{ value: measured, label: keyLabel(measured) + mark }, ...ROOT_NOTES];
}

// The root key a pad's keygroup starts on: the measured one, else the standard 36.
export const rootNoteFor = (e: KitEntry | undefined) => midiOfNote(e?.root_note) ?? 36;

// The keygroup reply's root key, and where it came from.
export function rootLine(reply: Record<string, unknown>): string | null {
  if (typeof reply.root_note !== 'number') return null;
  const key = `Root key MIDI ${reply.root_note}`;
  const measured = typeof reply.detected_note === 'string' ? reply.detected_note : '';
  switch (reply.root_note_source) {
    case 'measured':
      return `${key} (${measured}, measured in the sound)`;
    case 'file name':
      return `${key} (${measured}, from the file name)`;
    case 'default':
      return `${key}: no clear pitch was found in the sound`;
    default:
      return measured ? `${key}, as chosen; the sound measures ${measured}` : `${key}, as chosen`;
  }
}

// What keeps a built kit from being whole, one line each; empty when nothing does.
export function kitShortfalls(q: QualityReport | undefined): string[] {
  if (!q) return [];
  const lines: string[] = [];
  for (const r of q.repeated_sounds ?? []) lines.push(`Repeated: ${r}`);
  if ((q.roles_without_candidates ?? []).length > 0)
    lines.push(`No sound of its own in the library for: ${(q.roles_without_candidates ?? []).join(', ')}`);
  if ((q.missing_core_categories ?? []).length > 0)
    lines.push(`Missing core sounds: ${(q.missing_core_categories ?? []).join(', ')}`);
  return lines;
}

export const ROOT_NOTES: ReadonlyArray<{ value: number; label: string }> = [
  { value: 24, label: 'C1 (MIDI 24)' },
  { value: 36, label: 'C2 (MIDI 36) - Standard 808' },
  { value: 48, label: 'C3 (MIDI 48)' },
  { value: 33, label: 'A1 (MIDI 33)' },
  { value: 38, label: 'D2 (MIDI 38)' },
  { value: 41, label: 'F2 (MIDI 41)' },
];

export const grooveHint = (kit: QuickKit) =>
  `${kit.genre_id === 'house_garage' ? 'house' : kit.genre_id} ${kit.kick_style_name}`;

// The card colour family: the first keyword the category holds.
export function padFamily(category: string | undefined): string {
  const c = (category ?? '').toLowerCase();
  for (const [word, family] of [
    ['kick', 'kick'],
    ['snare', 'snare'],
    ['clap', 'clap'],
    ['bass', 'bass'],
    ['808', 'bass'],
    ['hat', 'hat'],
    ['cymbal', 'cymbal'],
    ['vox', 'vocal'],
    ['vocal', 'vocal'],
  ] as const) {
    if (c.includes(word)) return family;
  }
  return 'perc';
}

// The sync-kit body that writes the kit folder as the view holds it.
export function syncBody(kit: QuickKit): Record<string, unknown> {
  const many = kit.samples.length > 16;
  return {
    kit_name: kit.kit_name,
    output_dir: outputDirOf(kit.output_folder),
    is_mpce: kit.kit_mode === 'mpce_64',
    target_os: '3.10',
    selected_samples: padList(kit).map(sampleRecordOf),
    ...(many ? { quadrant_samples: kit.samples.map(sampleRecordOf) } : {}),
  };
}

// The kit after the reply to syncBody(kit): entries the engine renamed in
// the kit folder take their new paths (a body with zones sent the samples as
// zones, one without as pads).
export function adoptSyncedSamples(kit: QuickKit, body: Record<string, unknown>, reply: Record<string, unknown>): QuickKit {
  if (reply.status !== 'success') return kit;
  const asZones = Array.isArray(body.quadrant_samples);
  const samples = adoptWrittenPaths(
    kit.samples,
    asZones ? body.quadrant_samples : body.selected_samples,
    asZones ? reply.quadrant_samples : reply.selected_samples,
    reply.output_folder,
  );
  return samples === kit.samples ? kit : { ...kit, samples };
}

// The expansion identifier the exporter gives a kit of this name.
export const expansionIdentifier = (kitName: string) =>
  `com.tessaloop.ai.${kitName.toLowerCase().replace(/[^a-z0-9]/g, '')}`;

const IMAGE_NAME = /\.(png|jpe?g|webp|tiff?|bmp|gif)$/i;
export const isImageName = (name: string) => IMAGE_NAME.test(name);

// The shell's own drop event carries `{ paths }`, or the list itself; the
// cover takes the first path that names a picture.
export function firstDroppedImage(payload: unknown): string | undefined {
  const paths =
    payload && typeof payload === 'object' && !Array.isArray(payload) ? (payload as { paths?: unknown }).paths : payload;
  if (!Array.isArray(paths)) return undefined;
  return paths.find((p): p is string => typeof p === 'string' && isImageName(p));
}

// What the texts may claim was written: the program files the engine found in
// the kit folder; from an engine that does not list them, the track data it
// named.
export function programFiles(kit: Pick<QuickKit, 'program_files' | 'xtd_path'>): string[] {
  if (Array.isArray(kit.program_files)) return kit.program_files.filter((f) => typeof f === 'string');
  const xtd = text(kit.xtd_path).split(/[/\\]/).pop() ?? '';
  return xtd ? [xtd] : [];
}

const hasLegacy = (files: readonly string[]) => files.some((f) => f.toLowerCase().endsWith('.xpm'));

// The manifest card's two lines about programs.
export function formatsLine(kit: Pick<QuickKit, 'program_files' | 'xtd_path'>): string {
  const files = programFiles(kit);
  if (files.length === 0) return 'Programs: none written';
  return `${files.length > 1 && hasLegacy(files) ? 'Dual Formats' : 'Program'}: ${files.join(' + ')}`;
}

export function compatibilityLine(kit: Pick<QuickKit, 'program_files' | 'xtd_path'>): string {
  return hasLegacy(programFiles(kit)) ? 'Compatibility: MPC 3.10 & MPC 2.x Standalone' : 'Compatibility: MPC 3.10';
}

// The export step's note on the programs in the expansion.
export function exportProgramsNote(kit: Pick<QuickKit, 'program_files' | 'xtd_path'>): { title: string; text: string } {
  const files = programFiles(kit);
  const xtd = files.filter((f) => f.toLowerCase().endsWith('.xtd'));
  const xpm = files.filter((f) => f.toLowerCase().endsWith('.xpm'));
  if (xtd.length > 0 && xpm.length > 0)
    return {
      title: 'Dual Backward-Compatible Export Active:',
      text: `Both ${xtd.join(', ')} (MPC OS 3.10) and legacy ${xpm.join(', ')} (MPC 2.10–2.15) XML programs are generated in the expansion.`,
    };
  if (files.length === 0) return { title: 'No program written:', text: 'the expansion holds no MPC program file.' };
  return { title: 'MPC OS 3.10 Export:', text: `${files.join(', ')} is the program in the expansion; no legacy .xpm is written.` };
}

// The 808 panel's line after a keygroup export: the files that are there, and
// each folder under the keygroup's name that the export went beside.
export function keygroupLine(reply: { package_path?: unknown; program_files?: unknown; went_beside?: unknown }): string {
  const files = Array.isArray(reply.program_files) ? reply.program_files.filter((f) => typeof f === 'string') : [];
  const where = text(reply.package_path);
  const line =
    files.length > 0
      ? `Tuned 808 Keygroup program created (${files.join(', ')}) at ${where}`
      : `Tuned 808 Keygroup program created at ${where}`;
  const beside = Array.isArray(reply.went_beside) ? reply.went_beside : [];
  const notes = beside
    .map((b) => (b && typeof b === 'object' ? (b as { folder?: unknown; reason?: unknown }) : {}))
    .filter((b) => text(b.folder) !== '')
    .map((b) => ` It went beside ${text(b.folder)}, left as it was${text(b.reason) ? `: ${text(b.reason)}` : ''}.`);
  return notes.length > 0 ? `${line}.${notes.join('')}` : line;
}
