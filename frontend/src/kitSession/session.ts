// The kit being built, as the interface holds it: the engine's generation
// reply plus a few fields of the interface's own, kept in session storage so
// that a page reload brings it back. Every edit replaces the whole record.
import { SESSION_KIT_KEY } from '../frame/boot';
import type { ActiveKit, PolishedKit } from '../frame/types';
import type { SoundRecord } from '../engine/sound';
import { applyPresetToSamples, type PadTopographyPreset } from '../padPresets/presets';

export type KitMode = 'standard_16' | 'mpce_64' | 'clip_8x8';
export type GridView = 'mpce_16' | 'matrix_8x8' | 'clip_matrix';

export interface CurationReport {
  curation_mode?: string;
  max_duration_sec?: number;
  auto_truncated_count?: number;
  role_clashes_resolved?: number;
  harmonic_clashes_resolved?: number;
  sub_collisions_resolved?: number;
  intra_pad_clashes_resolved?: number;
  duplicate_pads_resolved?: number;
  actions?: string[];
  curated_by_agent?: boolean;
}

export interface KitQualityReport {
  tonal_root_note?: string | null;
  tonal_total?: number;
  tonal_compatibility_ratio?: number;
  tonal_clashes?: string[];
  category_counts?: Record<string, number>;
  missing_core_categories?: string[];
  spectral_masking_score?: number;
  kick_808_decoupled?: boolean;
  collision_guard_notes?: string;
  passes_strict_mode?: boolean;
  repeated_sounds?: string[];
  roles_without_candidates?: string[];
}

export interface KitSession {
  status?: string;
  kit_name?: string;
  kit_id?: number | null;
  output_dir?: string;
  selected_samples?: SoundRecord[];
  quadrant_samples?: SoundRecord[];
  kit_mode?: string;
  target_os?: string;
  curation_mode?: string;
  max_duration_sec?: number;
  curation_report?: CurationReport;
  quality_report?: KitQualityReport;
  articulations_enabled?: boolean;
  // "model" or "rule": who chose the sounds.
  chosen_by?: string;
  // What the kit holds that it should not (a pad outside its family, a sound twice on one pad).
  kit_warnings?: string[];
  // Why strict mode refused the kit.
  strict_failures?: string[];
  error?: string;
  // Set when the kit was written but the library could not record it.
  warning?: string;
  vibe?: string;
  step?: number;
  is_polished?: boolean;
  // The files the polishes of this kit wrote: a pad shows as polished only
  // while it plays one of them.
  polished_files?: string[];
  polished_vibe?: string;
  polished_timestamp?: number;
  [key: string]: unknown;
}

export const KIT_MODE_LABELS: Record<KitMode, string> = {
  standard_16: '16-Pad Classic Kit',
  mpce_64: '64-Zone MPCe Mode',
  clip_8x8: '8×8 Clip Matrix',
};

export const QUADRANTS = [
  { code: 'LL', role: 'Body / Fundamental' },
  { code: 'LR', role: 'Open / Sizzle' },
  { code: 'UL', role: 'Muted / Ghost' },
  { code: 'UR', role: 'Accent / Rim' },
] as const;

const text = (v: unknown): string | undefined => (typeof v === 'string' && v !== '' ? v : undefined);

// The zone entry of pad p, quadrant q built from a sound.
export function zoneEntry(sample: SoundRecord, pad: number, quadrant: number): SoundRecord {
  return {
    ...sample,
    pad_index: pad,
    quadrant_index: quadrant,
    quadrant_code: QUADRANTS[quadrant].code,
    quadrant_role: QUADRANTS[quadrant].role,
  };
}

// Always 64 zones, zone q of pad p at p * 4 + q; zones without a file are
// filled from their pad's sound.
export function buildZoneList(zones: SoundRecord[] | null | undefined, pads: SoundRecord[] | null | undefined): SoundRecord[] {
  const list = Array.isArray(zones) ? zones : [];
  if (list.length === 64) return list.map((z) => ({ ...z }));
  const padList = Array.isArray(pads) ? pads : [];
  const result: SoundRecord[] = [];
  for (let p = 0; p < 16; p++) {
    for (let q = 0; q < 4; q++) {
      const existing = list[p * 4 + q];
      if (existing && typeof existing === 'object' && text(existing.filepath)) result.push({ ...existing });
      else result.push(zoneEntry(padList[p] && typeof padList[p] === 'object' ? padList[p] : {}, p, q));
    }
  }
  return result;
}

// The folder that holds a kit folder. The engine writes a kit into
// <folder>/<kit name>, so a request that names the kit's own folder as its
// output would write a second copy of the kit inside the first.
export function folderHoldingKit(kitDir: string | null | undefined): string {
  const dir = (typeof kitDir === 'string' ? kitDir : '').replace(/[/\\]+$/, '');
  const cut = Math.max(dir.lastIndexOf('/'), dir.lastIndexOf('\\'));
  if (cut < 0) return '';
  if (cut === 0) return dir.slice(0, 1);
  const parent = dir.slice(0, cut);
  // a drive letter alone names the drive's current folder, not its root
  return /^[A-Za-z]:$/.test(parent) ? parent + dir[cut] : parent;
}

export function activeKitFromSession(kit: KitSession, direction: string): ActiveKit {
  return {
    kitName: text(kit.kit_name) ?? 'My_Kit',
    kitDir: typeof kit.output_dir === 'string' ? kit.output_dir : '',
    vibe: text(direction) ?? text(kit.vibe) ?? 'Modern Trap',
    samples: Array.isArray(kit.selected_samples) ? kit.selected_samples : [],
    quadrantSamples: Array.isArray(kit.quadrant_samples) ? kit.quadrant_samples : [],
  };
}

export function isStorableKit(kit: KitSession | null | undefined): kit is KitSession {
  return !!kit && Array.isArray(kit.selected_samples) && typeof kit.output_dir === 'string' && kit.output_dir !== '';
}

export function writeStoredSession(kit: KitSession, direction: string): void {
  try {
    const stored = { ...kit, step: 3, vibe: text(direction) ?? kit.vibe };
    sessionStorage.setItem(SESSION_KIT_KEY, JSON.stringify(stored));
    localStorage.removeItem(SESSION_KIT_KEY);
  } catch {
    // the kit stays in memory
  }
}

// Stores a kit that has pads and a folder and tells the frame; a kit without
// them (none, a failed generation) leaves the stored copy alone.
export function persistSession(
  kit: KitSession | null,
  direction: string,
  onKitChanged: (kit: ActiveKit) => void,
): void {
  if (!isStorableKit(kit)) return;
  writeStoredSession(kit, direction);
  onKitChanged(activeKitFromSession(kit, direction));
}

export interface RestoredSession {
  kit: KitSession;
  vibe?: string;
  outputDir?: string;
  kitId?: number;
  kitMode?: string;
}

// What a freshly mounted generate view takes back: the stored kit, else the
// frame's active kit, else nothing.
export function restoreSession(activeKitData: ActiveKit | null | undefined): RestoredSession | null {
  try {
    const raw = sessionStorage.getItem(SESSION_KIT_KEY);
    if (raw !== null) {
      const stored = JSON.parse(raw) as KitSession | null;
      if (!stored || !Array.isArray(stored.selected_samples) || stored.selected_samples.length === 0) return null;
      const restored: RestoredSession = { kit: stored };
      if (text(stored.vibe)) restored.vibe = stored.vibe;
      if (text(stored.output_dir)) restored.outputDir = stored.output_dir;
      if (typeof stored.kit_id === 'number') restored.kitId = stored.kit_id;
      if (text(stored.kit_mode)) restored.kitMode = stored.kit_mode;
      return restored;
    }
    if (activeKitData && Array.isArray(activeKitData.samples) && activeKitData.samples.length > 0) {
      const kit: KitSession = {
        kit_name: activeKitData.kitName,
        output_dir: activeKitData.kitDir,
        vibe: activeKitData.vibe,
        selected_samples: activeKitData.samples,
        quadrant_samples: activeKitData.quadrantSamples,
        kit_mode: 'standard_16',
        target_os: '3.10',
      };
      const restored: RestoredSession = { kit };
      if (text(activeKitData.vibe)) restored.vibe = activeKitData.vibe;
      if (text(activeKitData.kitDir)) restored.outputDir = activeKitData.kitDir;
      return restored;
    }
  } catch (error) {
    console.warn('Session restore non-fatal:', error);
  }
  return null;
}

// Whether every pad is a file inside the kit's own folder: the engine wrote
// them there itself (a kit polished in place, programs included), so the
// folder already is the kit heard. Writing it again would rename some pad
// files (a sound named "808_…" reads as numbered to one writer and not to the
// other) and delete the files the kit names.
export function padsInKitFolder(kit: KitSession): boolean {
  const pads = Array.isArray(kit.selected_samples) ? kit.selected_samples : [];
  if (pads.length === 0) return false;
  return pads.every((p) => insideFolder(kit.output_dir, p?.filepath));
}

// Whether a path names something below a folder (either slash, the folder
// with or without a trailing one).
export function insideFolder(folder: unknown, path: unknown): boolean {
  const dir = (typeof folder === 'string' ? folder : '').replace(/[/\\]+$/, '');
  return dir !== '' && typeof path === 'string' && path.startsWith(dir) && /^[/\\]./.test(path.slice(dir.length));
}

const pathOf = (record: unknown): string | undefined => {
  const p = (record as { filepath?: unknown } | null | undefined)?.filepath;
  return typeof p === 'string' && p !== '' ? p : undefined;
};

// A kit sync answers where each record's copy now is. Only a sound that lay
// in the kit's own folder moves to its copy: the rewrite renumbers those
// files (or gives their names to other pads) and removes the ones no pad
// plays. A sound from the library keeps its path, by which the library knows
// it. An entry the view changed after sending it is the view's, not the
// reply's. The same list comes back when nothing moves.
export function adoptWrittenPaths<T extends { filepath?: unknown }>(
  held: T[],
  sent: unknown,
  written: unknown,
  kitDir: unknown,
): T[] {
  if (!Array.isArray(sent) || !Array.isArray(written)) return held;
  let out = held;
  held.forEach((entry, i) => {
    const before = pathOf(sent[i]);
    const after = pathOf(written[i]);
    if (before === undefined || after === undefined || after === before) return;
    if (pathOf(entry) !== before || !insideFolder(kitDir, before)) return;
    if (out === held) out = [...held];
    out[i] = { ...entry, filepath: after };
  });
  return out;
}

// The held kit after a sync's reply (the body it answered, as sent).
export function adoptSyncReply(kit: KitSession, body: Record<string, unknown>, reply: Record<string, unknown>): KitSession {
  if (reply.status !== 'success') return kit;
  const dir = reply.output_folder;
  const pads = kit.selected_samples && adoptWrittenPaths(kit.selected_samples, body.selected_samples, reply.selected_samples, dir);
  const zones = kit.quadrant_samples && adoptWrittenPaths(kit.quadrant_samples, body.quadrant_samples, reply.quadrant_samples, dir);
  if (pads === kit.selected_samples && zones === kit.quadrant_samples) return kit;
  return { ...kit, selected_samples: pads, quadrant_samples: zones };
}

function fileNameOf(path: unknown): string {
  const p = typeof path === 'string' ? path : '';
  return p.slice(p.lastIndexOf('/') + 1);
}

export interface MergeContext {
  held: KitSession | null;
  activeKitData: ActiveKit | null | undefined;
  direction: string;
  outputLocation: string;
  generationKitMode: string;
}

// A kit polished elsewhere laid over the held kit (or the stored one, the
// frame's one, or a new one). Zones keep their files.
export function mergePolishedKit(polished: PolishedKit, ctx: MergeContext): KitSession {
  let base: KitSession | null = ctx.held;
  if (!base) {
    try {
      const raw = sessionStorage.getItem(SESSION_KIT_KEY);
      if (raw !== null) base = JSON.parse(raw) as KitSession;
    } catch {
      base = null;
    }
  }
  if (!base && ctx.activeKitData) {
    const a = ctx.activeKitData;
    base = {
      kit_name: a.kitName || 'My_Kit',
      output_dir: a.kitDir || '',
      vibe: text(a.vibe) ?? text(ctx.direction) ?? 'Modern Trap',
      selected_samples: a.samples,
      quadrant_samples: a.quadrantSamples,
      kit_mode: ctx.generationKitMode || 'standard_16',
      target_os: '3.10',
    };
  }
  if (!base) {
    base = {
      kit_name: polished.kitName || 'My_Kit',
      output_dir: ctx.outputLocation,
      vibe: text(ctx.direction) ?? 'Modern Trap',
      selected_samples: polished.samples,
      target_os: '3.10',
      kit_mode: 'standard_16',
    };
  }
  const pads = [...(Array.isArray(base.selected_samples) ? base.selected_samples : [])];
  // In a 64-zone kit the pad plays its zone 0: where that zone held the pad's
  // old file it takes the new one too, so the kit plays what was merged.
  const zoneList = Array.isArray(base.quadrant_samples) && base.quadrant_samples.length >= 64 ? [...base.quadrant_samples] : null;
  polished.samples.forEach((sample, i) => {
    const pad = typeof sample.pad_index === 'number' ? sample.pad_index : i;
    const old = pads[pad];
    if (old !== undefined) {
      const filename = text(sample.filename) ?? fileNameOf(sample.filepath);
      pads[pad] = { ...old, filepath: sample.filepath, filename, name: sample.name ?? old.name, is_polished: true };
      const zone = zoneList?.[pad * 4];
      if (zoneList && zone && typeof old.filepath === 'string' && zone.filepath === old.filepath) {
        zoneList[pad * 4] = { ...zone, filepath: sample.filepath, filename, name: sample.name ?? zone.name, is_polished: true };
      }
    } else {
      pads.push({ ...sample, is_polished: true });
    }
  });
  const polishedFiles = polished.samples.map((s) => s.filepath).filter((f): f is string => typeof f === 'string' && f !== '');
  const merged: KitSession = {
    ...base,
    selected_samples: pads,
    is_polished: true,
    polished_files: [...new Set([...(base.polished_files ?? []), ...polishedFiles])],
    polished_timestamp: polished.timestamp,
  };
  if (zoneList) merged.quadrant_samples = zoneList;
  return merged;
}

// Re-lays the pads along a layout; each pad's four zones move with it.
export function relayKit(
  pads: SoundRecord[],
  zones: SoundRecord[] | null | undefined,
  preset: PadTopographyPreset | null | undefined,
): { pads: SoundRecord[]; zones: SoundRecord[] | undefined } {
  const relaid = applyPresetToSamples(pads, preset);
  const zoneList = Array.isArray(zones) ? zones : undefined;
  if (relaid === pads || !zoneList || zoneList.length < 64) return { pads: relaid, zones: zoneList };
  const origin = new Map<unknown, number>();
  pads.forEach((p, i) => {
    if (!origin.has(p.filepath)) origin.set(p.filepath, i);
  });
  const moved = buildZoneList(zoneList, pads);
  const next = [...moved];
  relaid.forEach((pad) => {
    const to = pad.pad_index as number;
    const from = origin.get(pad.filepath);
    if (from === undefined || from > 15) return;
    for (let q = 0; q < 4; q++) next[to * 4 + q] = { ...moved[from * 4 + q], pad_index: to };
  });
  return { pads: relaid, zones: next };
}

// Whether a re-lay changed which sound sits on which pad.
export function padsMoved(before: SoundRecord[], after: SoundRecord[]): boolean {
  if (before.length !== after.length) return true;
  return before.some((p, i) => p.filepath !== after[i]?.filepath);
}
