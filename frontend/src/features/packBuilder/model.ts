// The builder view's rules as plain functions over the engine's records: how
// a typed or dropped path is cleaned, what a progress record shows, how the
// batch choices land on the engine's genre catalogue, and the texts the view
// writes. The hooks hold the state; these decide what it means.
import type { Genre, KickStyle } from '../quickBuild/model';

export type BuilderMode = 'convert' | 'batch';
export type ArtworkChoice = 'custom' | 'generate' | 'procedural';
export type ImageEngine = 'procedural' | 'sd_webui' | 'local_api';

export const DEFAULT_NEGATIVE_PROMPT = 'blurry, low quality, distorted, signature, watermark';
export const DEFAULT_PACK_TITLE = 'Tovrim Legends';
export const PACKAGED_FOLDER = 'Packaged Expansions';

// The destination offered first: the engine's expansions folder, unless the
// source kit lies in it (a kit made here does): an expansion named after the
// kit would then be the kit itself, which the builder refuses. Its own
// folder there is made by the build.
export function defaultTarget(root: string, source: string): string {
  const trim = (p: string) => p.replace(/[\\/]+$/, '');
  const r = trim(root);
  const s = trim(source);
  if (!r || !s) return root;
  const sep = r.includes('\\') && !r.includes('/') ? '\\' : '/';
  const within = s.startsWith(r + '/') || s.startsWith(r + '\\');
  return within ? `${r}${sep}${PACKAGED_FOLDER}` : root;
}
export const DEFAULT_MANUFACTURER = 'Custom';
export const POLL_INTERVAL_MS = 500;
export const SCAN_PAUSE_MS = 300;
export const LOG_TAIL_LINES = 15;
export const DEFAULT_EXPANSIONS_TEXT = 'the default expansions folder (Music / MPC / Expansions)';

export interface KitSource {
  name: string;
  path?: string;
  sample_count: number;
  patch_count: number;
  midi_count: number;
}

export interface ScanResult {
  kits: KitSource[];
  total: number;
  bundle_artwork: string | null;
}

// A program reference to a sound the expansion does not carry (outside the
// kit and no readable sound, or nowhere): its pad is left empty.
export interface UnresolvedReference {
  program: string;
  reference: string;
}

// A file or folder the expansion carries under another name, because a
// memory card cannot hold the name the kit gave it.
export interface CardRename {
  from: string;
  to: string;
}

// A kit the build could not finish; nothing of it was left in the target.
export interface KitFailure {
  name: string;
  reason: string;
}

// Something of a kit that is not in its expansion, or is there on no pad.
export interface LeftOutItem {
  file: string;
  reason: string;
}

// A reference the build brought to a sound other than the one it named as
// written: copied in from outside the kit, or matched in another letter case.
export interface RelinkedReference {
  program: string;
  reference: string;
  sample: string;
  reason: string;
}

export interface KitBuildSummary {
  name: string;
  display_name?: string | null;
  programs: number;
  samples: number;
  midi: number;
  renamed: number;
  artwork_status: string;
  unresolved_references?: UnresolvedReference[];
  missing_samples?: UnresolvedReference[];
  relinked_references?: RelinkedReference[];
  left_out?: LeftOutItem[];
  artwork_note?: string | null;
  artwork_size?: number | null;
  card_renames?: CardRename[];
}

export interface BuildProgress {
  is_running: boolean;
  cancel_requested: boolean;
  current_kit: string;
  current_index: number;
  total_kits: number;
  built_count: number;
  skipped_count: number;
  renamed_count: number;
  logs: string[];
  kit_summaries: KitBuildSummary[];
  error?: string | null;
  message?: string | null;
  target_folder?: string | null;
  failed_count?: number;
  failed_kits?: KitFailure[];
  skipped_kits?: KitFailure[];
}

export interface ImageEngines {
  sd_webui_available?: boolean;
  sd_models?: string[];
  current_sd_model?: string | null;
  local_api_available?: boolean;
}

export interface ArtworkStatus {
  type: 'info' | 'success' | 'error';
  text: string;
  canFallBack?: boolean;
}

export type BatchResult =
  | {
      status: 'success';
      kit_count?: number;
      pack_name?: string;
      pack_folder?: string;
      message?: string;
      // The pack's cover (empty when it has none) and why it is not the one asked for.
      artwork_path?: string;
      artwork_note?: string;
    }
  | { status: 'error'; message: string; pack_folder?: string };

// ---- paths ----------------------------------------------------------------

const QUOTES = `'"`;

// Paths arrive quoted by shells and file managers, as file:// addresses, or
// with escaped blanks; the engine wants the plain path.
export function cleanDroppedPath(raw: string): string {
  let p = raw.trim();
  while (p.length >= 2 && ((p[0] === "'" && p.endsWith("'")) || (p[0] === '"' && p.endsWith('"')))) {
    p = p.slice(1, -1).trim();
  }
  if (p.length > 0 && QUOTES.includes(p[0])) p = p.slice(1).trim();
  if (p.length > 0 && QUOTES.includes(p[p.length - 1])) p = p.slice(0, -1).trim();
  if (p.startsWith('file://')) {
    p = p.slice('file://'.length);
    try {
      p = decodeURIComponent(p);
    } catch {
      // a stray "%" is kept as it stands
    }
  }
  return p.replace(/\\ /g, ' ');
}

export function displayName(path: string): string {
  const last = path.replace(/\\/g, '/').split('/').pop();
  return last || 'image';
}

export const joinPath = (folder: string, name: string) => `${folder.replace(/[/\\]+$/, '')}/${name}`;

// ---- scan and progress ------------------------------------------------------

const num = (v: unknown) => (typeof v === 'number' && Number.isFinite(v) ? v : 0);

export function readScan(reply: Record<string, unknown>): ScanResult | null {
  if (reply.status !== 'success') return null;
  return {
    kits: Array.isArray(reply.kits) ? (reply.kits as KitSource[]) : [],
    total: num(reply.total),
    bundle_artwork: typeof reply.bundle_artwork === 'string' && reply.bundle_artwork ? reply.bundle_artwork : null,
  };
}

export const kitsDetected = (total: number) => `${total} ${total === 1 ? 'kit' : 'kits'} detected`;
export const kitRowLine = (k: KitSource) =>
  `${num(k.sample_count)} samples · ${num(k.patch_count)} programs · ${num(k.midi_count)} MIDI`;

export function startingRecord(total: number): BuildProgress {
  return {
    is_running: true,
    cancel_requested: false,
    current_kit: 'Starting...',
    current_index: 0,
    total_kits: total,
    built_count: 0,
    skipped_count: 0,
    renamed_count: 0,
    logs: ['Build process initialized.'],
    kit_summaries: [],
  };
}

export function progressPercent(p: Pick<BuildProgress, 'current_index' | 'total_kits'>): number {
  const total = num(p.total_kits);
  return total > 0 ? Math.round((num(p.current_index) / total) * 100) : 0;
}

export const progressLine = (p: BuildProgress) =>
  `${num(p.current_index)} / ${num(p.total_kits)} (${progressPercent(p)}%)`;

export function logTail(logs: unknown): string[] {
  return Array.isArray(logs) ? logs.slice(-LOG_TAIL_LINES).map(String) : [];
}

// The cover's side is what the engine measured in the file it wrote.
export const summaryLine = (s: KitBuildSummary) =>
  `${num(s.samples)} samples · ${num(s.programs)} progs · Cover: ${s.artwork_status ?? ''}${
    s.artwork_size ? ` (${s.artwork_size} × ${s.artwork_size})` : ''
  }`;

// Kits a build named with why (failed or skipped), however long its log grew:
// the heading counts them against the kits found, each line names a kit.
function namedKits(p: BuildProgress | null, items: KitFailure[] | undefined, counted: number | undefined, what: string) {
  const named = Array.isArray(items) ? items : [];
  const count = Math.max(num(counted), named.length);
  if (!p || count === 0) return null;
  return {
    heading: `${count} of ${num(p.total_kits)} ${num(p.total_kits) === 1 ? 'kit' : 'kits'} ${what}`,
    lines: named.map((f) => `${f.name}: ${f.reason}`),
  };
}

export const buildFailures = (p: BuildProgress | null) => namedKits(p, p?.failed_kits, p?.failed_count, 'failed');
export const buildSkips = (p: BuildProgress | null) => namedKits(p, p?.skipped_kits, p?.skipped_count, 'skipped');

const list = <T,>(v: T[] | undefined | null): T[] => (Array.isArray(v) ? v : []);

// The references of one built kit that still point outside it.
export const unresolvedLines = (s: KitBuildSummary) =>
  list(s.unresolved_references).map(
    (u) => `${u.program} refers to ${u.reference}, which is outside the kit and no readable sound (its pad is left empty)`,
  );

// The references of one built kit that now play a sound copied in or found
// in another letter case: the kit is whole, and the producer sees how.
export const relinkedLines = (s: KitBuildSummary) => [
  ...list(s.relinked_references).map((r) => `${r.program} names ${r.reference}; it plays ${r.sample}, ${r.reason}`),
  ...list(s.card_renames).map((r) => `${r.from} is named ${r.to}: a memory card cannot hold its name`),
];

// Everything one built kit lacks, or holds on no pad, each with why: what
// the producer must look at before calling the expansion whole.
export const kitNoteLines = (s: KitBuildSummary) => [
  ...unresolvedLines(s),
  ...list(s.missing_samples).map(
    (m) => `${m.program} names ${m.reference}, which the kit does not have (its pad is left empty)`,
  ),
  ...list(s.left_out).map((l) => `${l.file}: ${l.reason}`),
  ...(s.artwork_note ? [s.artwork_note] : []),
];

// The expansion folder of the last kit a build finished, which is the kit's
// name under the build's target.
export function lastBuiltFolder(p: BuildProgress | null, fallbackTarget: string): string {
  const summaries = p?.kit_summaries ?? [];
  const last = summaries[summaries.length - 1];
  const target = p?.target_folder || fallbackTarget;
  return last && target ? joinPath(target, last.name) : '';
}

// ---- batch ----------------------------------------------------------------

export const PACK_PROFILES = [
  { id: 'trap', label: 'Modern Trap & 808 Heavy' },
  { id: 'boombap', label: 'Classic Boom Bap Vinyl' },
  { id: 'drill', label: 'UK / NY Drill' },
  { id: 'rnb', label: 'Warm R&B / Soul' },
  { id: 'afrobeat', label: 'Afrobeat & Amapiano' },
  { id: 'lofi', label: 'Lo-Fi Nostalgia' },
  { id: 'house', label: 'Club & House' },
] as const;

export const LOW_END_ANCHORS = [
  { id: 'punchy', label: 'Punchy Tight (55Hz Crossover)' },
  { id: 'subheavy', label: 'Deep Sub Heavy (42Hz Ultra)' },
  { id: 'distorted', label: 'Saturated / Clip Drive' },
  { id: 'vintage', label: 'Vinyl Thud / Warm Acoustic' },
] as const;

export const KIT_COUNTS = [
  { count: 4, label: '4 Kits', caption: 'EP Collection' },
  { count: 8, label: '8 Kits', caption: 'Full Pack' },
  { count: 16, label: '16 Kits', caption: 'Mega Vault' },
] as const;

// The catalogue has no drill or house genre of its own: drill is produced as
// trap, house as the house and garage genre.
const GENRE_ALIASES: Record<string, string> = { drill: 'trap', house: 'house_garage' };

function pickBy(styles: KickStyle[], better: (a: KickStyle, b: KickStyle) => boolean): KickStyle | undefined {
  let best: KickStyle | undefined;
  for (const s of styles) if (!best || better(s, best)) best = s;
  return best;
}

function anchorStyle(styles: KickStyle[], anchor: string): KickStyle | undefined {
  const first = (mode: string) => styles.find((s) => s.saturation_mode === mode);
  switch (anchor) {
    case 'punchy':
      return pickBy(styles, (a, b) => num(a.attack_boost_db) > num(b.attack_boost_db));
    case 'subheavy':
      return pickBy(styles, (a, b) => num(a.sub_freq_hz) < num(b.sub_freq_hz));
    case 'distorted':
      return first('clip') ?? first('tube') ?? styles[0];
    case 'vintage':
      return first('tape') ?? styles[0];
    default:
      return styles[0];
  }
}

// The genre and kick style the engine is asked for. Without a catalogue the
// choices go as they are, and the engine falls back to its own defaults.
export function batchChoice(genres: Genre[], profile: string, anchor: string): { genre_id: string; kick_style_id: string } {
  const genreId = GENRE_ALIASES[profile] ?? profile;
  const genre = genres.find((g) => g.id === genreId) ?? genres[0];
  const style = genre ? anchorStyle(genre.kick_styles ?? [], anchor) : undefined;
  return { genre_id: genreId, kick_style_id: style?.id ?? anchor };
}

export function batchResultLines(r: BatchResult): string[] {
  const head =
    r.status === 'success'
      ? `✓ Successfully produced ${r.kit_count ?? 0} kits under '${r.pack_name ?? ''}'!`
      : `Batch production error: ${r.message}`;
  const lines = r.pack_folder ? [head, `Folder: ${r.pack_folder}`] : [head];
  if (r.status !== 'success') return lines;
  if (r.artwork_path) lines.push(`Cover: ${r.artwork_path}`);
  if (r.artwork_note) lines.push(`⚠ ${r.artwork_note}`);
  return lines;
}

// ---- artwork --------------------------------------------------------------

export const ARTWORK_PROMPT_PRESETS = [
  {
    label: '⚡ Cyberpunk Neon',
    prompt:
      'Futuristic cyberpunk MPC drum expansion cover art, glowing cyan neon pads and hot magenta lighting on dark metallic console, 3D render',
  },
  {
    label: '📻 Vintage Vinyl',
    prompt:
      'Vintage 1970s crate digging vinyl record cover, warm analog tape grain, sepia copper tones, circular record grooves, retro typography',
  },
  {
    label: '🏆 Regal Gold MPC',
    prompt:
      'Luxury MPC Live drum expansion cover, brushed obsidian black chassis, solid 24k gold MPC pads, ambient studio lighting, regal elegance',
  },
  {
    label: '🌌 Dark 808 Trap',
    prompt:
      'Midnight 808 heavyweight trap drum kit cover, smoky violet and electric ice blue neon, cinematic sub bass shockwaves, high contrast',
  },
  {
    label: '🍂 Lo-Fi Tape Dust',
    prompt:
      'Warm lo-fi beats aesthetic cover art, pastel lavender and mint cassette tape textures, soft nostalgic tape hiss, cozy vinyl study vibe',
  },
  {
    label: '🌴 Sunset Dembow',
    prompt:
      'Tropical sunset dembow drum collection artwork, vibrant sunset orange and ocean cyan, Caribbean rhythm geometry, warm golden hour',
  },
] as const;

// The engine the probe found: the WebUI first (with its loaded checkpoint),
// then a local images server, else the built-in renderer.
export function probeChoice(engines: ImageEngines): { engine: ImageEngine; model: string | null } {
  if (engines.sd_webui_available) {
    const models = Array.isArray(engines.sd_models) ? engines.sd_models : [];
    const model = models.length > 0 ? engines.current_sd_model || models[0] : null;
    return { engine: 'sd_webui', model };
  }
  if (engines.local_api_available) return { engine: 'local_api', model: null };
  return { engine: 'procedural', model: null };
}

export const engineLabel = (engine: string) =>
  engine === 'sd_webui' ? 'SD WebUI' : engine === 'local_api' ? 'Local AI' : 'Studio Graphic Engine';

export const generatedWith = (replyEngine: unknown) =>
  replyEngine === 'procedural' || replyEngine === 'procedural_fallback' || typeof replyEngine !== 'string'
    ? 'Studio Prompt-Reactive Engine'
    : replyEngine;

export const modelLabel = (name: string) => (name.length > 34 ? `${name.slice(0, 32)}...` : name);

export const defaultServerPlaceholder = (engine: ImageEngine) =>
  engine === 'sd_webui' ? 'http://127.0.0.1:7860' : 'http://127.0.0.1:1234';

export function coverPrompt(prompt: string, mode: BuilderMode, packTitle: string): string {
  const typed = prompt.trim();
  if (typed) return typed;
  return `${mode === 'batch' ? packTitle : 'MPC Expansion'} drum collection album cover, high resolution graphic art`;
}

export const croppedWords = (chosen: boolean) => (chosen ? 'cropped to your square' : 'cropped');

export const pathAppliedText = (name: string, chosen: boolean) =>
  `✓ Artwork loaded: '${name}' ${croppedWords(chosen)} & resized to 1000×1000 JPEG (MPC OS standard)`;

export const fileAppliedText = (name: string, chosen: boolean) =>
  `✓ Dropped '${name}': ${croppedWords(chosen)} & resized to 1000×1000 JPEG (MPC OS standard)`;

export const replyText = (reply: Record<string, unknown>, key: string) =>
  typeof reply[key] === 'string' && reply[key] ? (reply[key] as string) : '';
