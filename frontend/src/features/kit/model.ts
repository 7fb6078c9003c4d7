// What the kit view reads off the kit record: display names, colours, the
// articulation maps derived from the zone roles, the rating marks, the badge
// texts of the reports and the kit handed to the vault dialog. Pure
// functions, so the rules can be read and tested without drawing anything.
import type { SoundRecord } from '../../engine/sound';
import { defaultArticulation, defaultZoneArticulation } from '../../padEngine';
import type { CurationReport, KitQualityReport, KitSession } from '../../kitSession/session';
import { failureLine, readFailed } from '../enhancer/model';
import type { VaultKit, VaultPad } from '../vault/requests';

export const ZONE_LABELS: Record<string, string> = {
  Body: 'Body (Fundamental 0st)',
  Open: 'Open (Sizzle / Bright +2st)',
  Ghost: 'Ghost (Soft Mute -2st)',
  Accent: 'Accent (High Rim / Crack +4st)',
  Mute: 'Mute (Damped Choke -1st)',
  Rim: 'Rim (Sharp Transient +2st)',
  Choke: 'Choke (Tight Dry Hit 0st)',
  Roll: 'Roll (Dynamic Roll +1st)',
  Sub: 'Sub (Deep Low Weight -3st)',
  Off: 'Off (Raw Sample Audio)',
};

export const POLISH_VIBES = [
  'Modern Trap',
  'Boom Bap',
  'Lo-fi',
  'Drill / Grime',
  'Vintage Vinyl',
  'R&B Silk',
  'EDM / Club',
  'Acoustic / Live',
];

export { directionVibe } from '../../kitSession/directionVibe';

export const CLIP_SCENES: ReadonlyArray<readonly [number, string]> = [
  [120, 'To Next'],
  [122, 'To Next'],
  [125, 'To Next'],
  [128, 'To Next'],
  [125, 'To Next'],
  [128, 'To Next'],
  [124, 'To Previous or Last'],
  [120, 'Stop'],
];

const CATEGORY_COLOURS: Record<string, string> = {
  Kick: 'bg-red-500/20 border-red-500/50',
  Snare: 'bg-orange-500/20 border-orange-500/50',
  Hihat: 'bg-sky-500/20 border-sky-500/50',
  Percussion: 'bg-emerald-500/20 border-emerald-500/50',
  Bass: 'bg-violet-500/20 border-violet-500/50',
  Vocal: 'bg-pink-500/20 border-pink-500/50',
  Synth: 'bg-indigo-500/20 border-indigo-500/50',
  Loop: 'bg-teal-500/20 border-teal-500/50',
};
export const colourOf = (category: string, fallback = '') =>
  CATEGORY_COLOURS[category] ?? CATEGORY_COLOURS[fallback] ?? 'bg-zinc-800/60 border-zinc-700';

export const QUAD_CODES = ['LL', 'LR', 'UL', 'UR'];
export const QUAD_TITLES: Record<string, string> = {
  UL: 'Upper-Left: ',
  UR: 'Upper-Right: ',
  LL: 'Lower-Left: ',
  LR: 'Lower-Right: ',
};
// Where no zone list exists the upper and right zones show these words.
const PLACEHOLDER_WORDS: Record<number, string> = { 1: 'Open', 2: 'Mute', 3: 'Accent' };

export const STAR_TITLES = ['Ignored prompt completely', 'Poor match', 'Partial match', 'Good match', 'Perfect — nailed it!'];

export const str = (v: unknown) => (typeof v === 'string' ? v : '');
export const isObj = (v: unknown): v is SoundRecord => !!v && typeof v === 'object';
export const categoryOf = (s: unknown) => (isObj(s) ? str(s.category_heuristic) : 'Percussion');
export const percOf = (s: unknown) => (isObj(s) ? str(s.perc_type) : '');
export const fileOf = (s: unknown) => (isObj(s) ? str(s.filepath) : '');
const stem = (name: string) => {
  const base = name.slice(name.lastIndexOf('/') + 1);
  const dot = base.lastIndexOf('.');
  return dot > 0 ? base.slice(0, dot) : base;
};
export const displayName = (s: unknown) => (isObj(s) ? stem(str(s.filename) || str(s.name) || str(s.filepath)) : '');

export const padsOf = (kit: KitSession): SoundRecord[] => (Array.isArray(kit.selected_samples) ? kit.selected_samples : []);
export const zonesOf = (kit: KitSession): SoundRecord[] => (Array.isArray(kit.quadrant_samples) ? kit.quadrant_samples : []);

// Every distinct file of the pads and zones, in order.
export function kitFiles(pads: SoundRecord[], zones: SoundRecord[]): string[] {
  return [...new Set([...pads, ...zones].map(fileOf).filter((p) => p !== ''))];
}

// The articulation a zone role stands for.
export function zoneArticulationFromRole(role: unknown, quadrant: number): string {
  const text = str(role);
  const r = text.toLowerCase();
  if (r.includes('body')) return 'Body';
  if (r.includes('open') || r.includes('sizzle')) return 'Open';
  if (r.includes('mute') || r.includes('ghost')) return 'Ghost';
  if (r.includes('accent') || r.includes('rim')) return 'Accent';
  if (text !== '') return text;
  return defaultZoneArticulation(quadrant);
}

export function padArticulationMap(pads: SoundRecord[]): Record<number, string> {
  const map: Record<number, string> = {};
  pads.forEach((p, i) => {
    map[i] = defaultArticulation(categoryOf(p), percOf(p));
  });
  return map;
}

export function zoneArticulationMap(zones: SoundRecord[]): Record<string, string> {
  const map: Record<string, string> = {};
  for (let p = 0; p < 16; p++) {
    for (let q = 0; q < 4; q++) {
      const entry = zones[p * 4 + q];
      map[`${p}-${q}`] = zoneArticulationFromRole(isObj(entry) ? entry.quadrant_role : '', q);
    }
  }
  return map;
}

// Each pad file's mark, its rating (0 when it has none).
export function ratingMarks(pads: SoundRecord[]): Record<string, number> {
  const marks: Record<string, number> = {};
  pads.forEach((p) => {
    if (isObj(p) && str(p.filepath)) marks[str(p.filepath)] = typeof p.rating === 'number' ? p.rating : 0;
  });
  return marks;
}

// The name a zone button shows: a kit without zones shows the pad's file on
// LL and fixed words on the other three.
export function zoneLabel(pads: SoundRecord[], zones: SoundRecord[], p: number, q: number): string {
  if (zones.length === 0) return q === 0 ? displayName(pads[p]) : PLACEHOLDER_WORDS[q];
  return displayName(zones[p * 4 + q]);
}

// A pad is polished while the file it plays is one a polish of this kit
// wrote; neither the kit's flag (set once any polish ran) nor a file name says so.
export function isPolishedPad(pad: SoundRecord | undefined, kit: KitSession): boolean {
  const file = fileOf(pad);
  return file !== '' && Array.isArray(kit.polished_files) && kit.polished_files.includes(file);
}

// The length cap the curation box shows: the report's, else the view's.
export function curationCap(report: CurationReport | undefined, lengthCap: number): number {
  return typeof report?.max_duration_sec === 'number' ? report.max_duration_sec : lengthCap;
}

export function curationModeBadge(report: CurationReport | undefined, cap: number): string {
  if (report?.curation_mode === 'extended_samples') return 'Extended Samples (≤8.0s)';
  if (report?.curation_mode === 'loops_and_truncate') return 'Loops & Auto-Truncate (≤2.0s)';
  return `Short One-Shots (≤${cap.toFixed(1)}s)`;
}

// What saving a rating of the kit's fit to its direction does. Only a model
// takes the rating into its next choice; a kit chosen by rule just keeps it.
export function promptFeedback(stars: number, byModel = true): string {
  if (!byModel || stars === 3) return 'Feedback saved';
  if (stars <= 2) return 'Feedback saved — the AI will try harder next time';
  return 'Feedback saved — AI will replicate this approach';
}

// The stars the library holds for a kit after a rating: the engine's reply
// reads them back, so the view says "saved" only for what was. Null when the
// rating was not stored.
export function storedStars(ok: boolean, reply: Record<string, unknown>): number | null {
  const stars = reply.rating;
  return ok && reply.status === 'success' && typeof stars === 'number' && stars >= 1 && stars <= 5 ? stars : null;
}

// The stars the library's statistics hold for the kit `kitId` (0: not rated).
export function kitStarsIn(stats: unknown, kitId: number): number {
  const kits = (stats as { recent_kits?: unknown })?.recent_kits;
  if (!Array.isArray(kits)) return 0;
  const kit = kits.find((k) => (k as { id?: unknown })?.id === kitId) as { prompt_rating?: unknown } | undefined;
  const stars = kit?.prompt_rating;
  return typeof stars === 'number' && stars >= 1 && stars <= 5 ? stars : 0;
}

// Whether a language model chose the kit's sounds. A kit chosen by rule says
// so wherever the views would speak of a model; a reply from before the
// engine said who chose counts as a model's only when its curation says so.
export function chosenByModel(kit: { chosen_by?: unknown; curation_report?: CurationReport } | undefined): boolean {
  if (kit?.chosen_by === 'model') return true;
  if (kit?.chosen_by === 'rule') return false;
  return kit?.curation_report?.curated_by_agent === true;
}

export function curatorTitle(byModel: boolean): string {
  return byModel ? 'Agent Pre-Pad Curator Verified' : 'Chosen and checked by rule (no model)';
}

// The core categories the kit lacks and the pad roles the library had no
// sound for, each once.
export function missingCoreText(quality: KitQualityReport | undefined): string {
  const names = [...(quality?.missing_core_categories ?? []), ...(quality?.roles_without_candidates ?? [])];
  const unique = names.filter((n, i) => names.indexOf(n) === i);
  return `Missing Core: ${unique.length ? unique.join(', ') : 'None'}`;
}

export function distributionText(quality: KitQualityReport): string {
  const counts = quality.category_counts;
  if (!counts || Object.keys(counts).length === 0) return 'N/A';
  return Object.entries(counts)
    .map(([name, n]) => `${name}:${n}`)
    .join(' | ');
}

// One pad or zone as the vault sync sends it; none without a file.
function vaultPad(p: SoundRecord | undefined, padIndex: number, zoneIndex?: number): VaultPad | null {
  const filepath = str(p?.filepath);
  if (!filepath) return null;
  const pad: VaultPad = {
    filepath,
    filename: str(p?.filename) || filepath.split(/[\\/]/).pop() || filepath,
    category_heuristic: str(p?.category_heuristic),
    note: str(p?.note),
    pad_index: typeof p?.pad_index === 'number' ? p.pad_index : padIndex,
  };
  if (typeof p?.pitch_hz === 'number') pad.pitch_hz = p.pitch_hz;
  if (Array.isArray(p?.tags)) pad.tags = (p.tags as unknown[]).filter((t): t is string => typeof t === 'string');
  if (zoneIndex !== undefined) pad.quadrant_index = typeof p?.quadrant_index === 'number' ? p.quadrant_index : zoneIndex;
  return pad;
}

// The kit as the vault dialog receives it, with the kit as the sync sends it.
export function vaultKit(kit: KitSession, direction: string, repeatBpm: number) {
  const zones = Array.isArray(kit.quadrant_samples) ? kit.quadrant_samples : [];
  const sync: VaultKit = {
    kit_name: kit.kit_name || 'AI Generated Kit',
    vibe: direction,
    selected_samples: padsOf(kit)
      .map((p, i) => vaultPad(p, i))
      .filter((p): p is VaultPad => p !== null),
  };
  if (typeof kit.kit_id === 'number') sync.kit_id = kit.kit_id;
  if (kit.kit_mode === 'mpce_64' && zones.length > 0)
    sync.quadrant_samples = zones.map((z, i) => vaultPad(z, Math.floor(i / 4), i % 4)).filter((p): p is VaultPad => p !== null);
  return {
    kit_name: kit.kit_name || 'AI Generated Kit',
    kit_mode: kit.kit_mode || 'standard_16',
    vibe: direction,
    bpm: repeatBpm > 0 ? repeatBpm : null,
    root_key: kit.quality_report?.tonal_root_note || '',
    samples: padsOf(kit).map((p, i) => ({
      filename: str(p?.filename) || str(p?.name) || `Pad ${i + 1}`,
      filepath: p?.filepath,
      pad_index: typeof p?.pad_index === 'number' ? p.pad_index : i,
      category_heuristic: str(p?.category_heuristic) || 'Percussion',
      note: p?.note,
    })),
    sync,
  };
}

// The note-repeat BPM a typed entry gives: not a number, empty or 0 gives 90.
export function repeatBpmFrom(text: string): number {
  const v = Number(text);
  return text.trim() === '' || !Number.isFinite(v) || v === 0 ? 90 : v;
}

// Which pad and zone a cell of the 8 × 8 matrix plays.
export function matrixCellTarget(cell: unknown, index: number): { pad: number; quad: number } {
  const c = isObj(cell) ? cell : {};
  return {
    pad: typeof c.pad_index === 'number' ? c.pad_index : Math.floor(index / 4),
    quad: typeof c.quadrant_index === 'number' ? c.quadrant_index : 0,
  };
}

// The banner after an in-place polish: all pads, or how many and which ones
// could not be polished (they kept their files).
export function polishBanner(reply: Record<string, unknown>, vibe: string, pads: number): string {
  const done = typeof reply.polished_count === 'number' ? reply.polished_count : pads;
  const failed = readFailed(reply);
  if (failed.length === 0)
    return `✨ Kit Polished In-Place! All ${done} pads enhanced with ${vibe} mastering. Program files saved for MPC Live 3.`;
  const asked = typeof reply.requested_count === 'number' ? reply.requested_count : pads;
  return `⚠️ Kit Polished In-Place: ${done} of ${asked} pads enhanced with ${vibe} mastering; not polished (kept their files): ${failed
    .map(failureLine)
    .join('; ')}. Program files saved for MPC Live 3.`;
}

// What the engine reported of the kit beyond its pads: sounds that sit where
// they should not (outside their family, repeated on one pad) and what of
// the pad layout the exported program cannot play as the layout says.
export function kitNotices(kit: { kit_warnings?: unknown; layout_not_held?: unknown }): string[] {
  const texts = (v: unknown) => (Array.isArray(v) ? v.filter((t): t is string => typeof t === 'string' && t !== '') : []);
  return [
    ...texts(kit.kit_warnings),
    ...texts(kit.layout_not_held).map((t) => `Pad layout not held: ${t}`),
  ];
}
