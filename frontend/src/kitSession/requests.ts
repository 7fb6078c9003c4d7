// The engine requests of the generate and kit views, built from the view's
// settings, and the pure kit edits that their replies or the user's picks
// make. Kept apart from the components so the rules can be tested directly.
import type { SoundRecord } from '../engine/sound';
import { buildZoneList, folderHoldingKit, QUADRANTS, type CurationReport, type KitSession } from './session';

export const MAX_PRE_SCANNED = 200;

export interface SourceSettings {
  folders: string[];
  useLibrary: boolean;
  scannedSamples: SoundRecord[];
}

export interface GenerationSettings extends SourceSettings {
  modelName: string;
  llmUrl: string;
  direction: string;
  strictMode: boolean;
  includeMelodic: boolean;
  includeLoops: boolean;
  kitType: 'standard' | 'percussion';
  kitMode: string;
  padPresetId: string;
  curationMode: string;
  maxDurationSec: number;
  articulations: boolean;
  outputDir: string;
}

export function generationRequest(s: GenerationSettings): Record<string, unknown> {
  const body: Record<string, unknown> = {
    folder_paths: s.useLibrary ? [] : s.folders,
    model_name: s.modelName,
    base_url: s.llmUrl,
    vibe: s.direction,
    strict_mode: s.strictMode,
    include_melodic: s.includeMelodic,
    include_loops: s.includeLoops,
    kit_type: s.kitType,
    target_os: '3.10',
    kit_mode: s.kitMode,
    use_library: s.useLibrary,
  };
  if (!s.useLibrary) body.pre_scanned_samples = s.scannedSamples.slice(0, MAX_PRE_SCANNED);
  body.pad_preset_id = s.padPresetId;
  body.curation_mode = s.curationMode;
  body.max_duration_sec = s.maxDurationSec;
  body.articulations_enabled = s.articulations;
  body.output_dir = s.outputDir;
  return body;
}

// The message of a generation reply that was not HTTP 2xx.
export function generationFailureText(status: number, body: unknown, isJson: boolean): string {
  const first = `Generation failed (${status})`;
  if (isJson) {
    const b = (body ?? {}) as Record<string, unknown>;
    if (typeof b.error === 'string' && b.error !== '') return b.error;
    if (typeof b.detail === 'string' && b.detail !== '') return b.detail;
    return first;
  }
  if (status === 413) return 'Selected folder payload is too large. Please select a specific folder or use Sound Library mode.';
  if (status === 502)
    return 'Backend engine temporarily unavailable (502 Bad Gateway). Please ensure the native engine is running.';
  return first;
}

// One entry per file path: the first position of a path, the content of its
// last occurrence.
export function uniqueByPath(samples: SoundRecord[]): SoundRecord[] {
  const order: string[] = [];
  const last = new Map<string, SoundRecord>();
  for (const s of samples) {
    const path = typeof s?.filepath === 'string' ? s.filepath : '';
    if (!last.has(path)) order.push(path);
    last.set(path, s);
  }
  return order.map((p) => last.get(p)!);
}

const sourceFields = (src: SourceSettings): Record<string, unknown> => {
  const body: Record<string, unknown> = { folder_paths: src.useLibrary ? [] : src.folders, use_library: src.useLibrary };
  if (!src.useLibrary) body.pre_scanned_samples = src.scannedSamples;
  return body;
};

export interface EditContext extends SourceSettings {
  outputLocation: string;
  generationKitMode: string;
  includeLoops: boolean;
  curationMode: string;
  maxDurationSec: number;
}

const pads = (kit: KitSession) => (Array.isArray(kit.selected_samples) ? kit.selected_samples : []);
const zones = (kit: KitSession) => (Array.isArray(kit.quadrant_samples) ? kit.quadrant_samples : []);

// Where a rewrite of the kit goes: the output-location field, else the folder
// that holds the kit; never the kit folder itself, which a restored kit can
// leave in the field.
export function outputFolder(outputLocation: string, kit: KitSession): string {
  const trimmed = (path: string) => path.replace(/[/\\]+$/, '');
  const kitDir = typeof kit.output_dir === 'string' ? kit.output_dir : '';
  if (outputLocation === '' || (kitDir !== '' && trimmed(outputLocation) === trimmed(kitDir))) return folderHoldingKit(kitDir);
  return outputLocation;
}

export function swapPadRequest(kit: KitSession, padIndex: number, ctx: EditContext): Record<string, unknown> {
  const { folder_paths, use_library, pre_scanned_samples } = sourceFields(ctx);
  const body: Record<string, unknown> = {
    current_samples: pads(kit),
    pad_index: padIndex,
    folder_paths,
    kit_name: kit.kit_name ?? '',
    output_dir: outputFolder(ctx.outputLocation, kit),
    use_library,
    include_loops: ctx.includeLoops,
  };
  if (pre_scanned_samples !== undefined) body.pre_scanned_samples = pre_scanned_samples;
  body.kit_mode = kit.kit_mode || ctx.generationKitMode;
  body.quadrant_samples = zones(kit);
  body.curation_mode = ctx.curationMode;
  body.max_duration_sec = ctx.maxDurationSec;
  return body;
}

// The kit after a pad-swap reply, or nothing when the reply does not carry pads.
export function applySwapPadReply(kit: KitSession, reply: Record<string, unknown>): KitSession | null {
  if (!Array.isArray(reply.selected_samples)) return null;
  return {
    ...kit,
    selected_samples: reply.selected_samples as SoundRecord[],
    quadrant_samples: Array.isArray(reply.quadrant_samples) ? (reply.quadrant_samples as SoundRecord[]) : kit.quadrant_samples,
    curation_report: (reply.curation_report as CurationReport | undefined) ?? kit.curation_report,
  };
}

export function swapZoneRequest(kit: KitSession, pad: number, quadrant: number, ctx: EditContext): Record<string, unknown> {
  const { folder_paths, use_library, pre_scanned_samples } = sourceFields(ctx);
  const body: Record<string, unknown> = {
    pad_index: pad,
    quadrant_index: quadrant,
    current_samples: pads(kit),
    quadrant_samples: buildZoneList(kit.quadrant_samples, kit.selected_samples),
    folder_paths,
    use_library,
  };
  if (pre_scanned_samples !== undefined) body.pre_scanned_samples = pre_scanned_samples;
  body.kit_name = kit.kit_name ?? '';
  body.output_dir = outputFolder(ctx.outputLocation, kit);
  body.target_os = '3.10';
  // A kit of one sound a pad sends its pads spread as zones; the engine keeps
  // it one sound a pad when the first zone is swapped.
  body.kit_mode = kit.kit_mode || (zones(kit).length > 0 ? 'mpce_64' : 'standard_16');
  return body;
}

// The kit mode after a zone-swap reply: the engine's word, else four zones a pad.
export const zoneSwapKitMode = (reply: Record<string, unknown>): string =>
  typeof reply.kit_mode === 'string' && reply.kit_mode !== '' ? reply.kit_mode : 'mpce_64';

export function applySwapZoneReply(kit: KitSession, reply: Record<string, unknown>): KitSession | null {
  if (!Array.isArray(reply.quadrant_samples)) return null;
  const mode = zoneSwapKitMode(reply);
  return {
    ...kit,
    kit_mode: mode,
    // a kit of one sound a pad keeps no zones: the reply's are its pads spread
    quadrant_samples: mode === 'mpce_64' ? (reply.quadrant_samples as SoundRecord[]) : kit.quadrant_samples,
    selected_samples: Array.isArray(reply.selected_samples) ? (reply.selected_samples as SoundRecord[]) : kit.selected_samples,
  };
}

// Sounds put into zones of pad p from the first quadrant on; zone 0 also
// becomes the pad's sound.
export function loadIntoZones(
  kit: KitSession,
  pad: number,
  firstQuadrant: number,
  samples: SoundRecord[],
): { pads: SoundRecord[]; zones: SoundRecord[]; kit: KitSession } {
  const zoneList = buildZoneList(kit.quadrant_samples, kit.selected_samples);
  samples.slice(0, 4 - firstQuadrant).forEach((sample, i) => {
    const q = firstQuadrant + i;
    zoneList[pad * 4 + q] = {
      ...sample,
      pad_index: pad,
      quadrant_index: q,
      quadrant_code: QUADRANTS[q].code,
      quadrant_role: QUADRANTS[q].role,
    };
  });
  const padList = [...pads(kit)];
  if (firstQuadrant === 0 && padList[pad] !== undefined) padList[pad] = zoneList[pad * 4];
  return { pads: padList, zones: zoneList, kit: { ...kit, kit_mode: 'mpce_64', quadrant_samples: zoneList, selected_samples: padList } };
}

export function syncKitRequest(
  kit: KitSession,
  padList: SoundRecord[],
  zoneList: SoundRecord[],
  outputLocation: string,
  generationKitMode: string,
): Record<string, unknown> {
  return {
    kit_name: kit.kit_name ?? '',
    output_dir: outputFolder(outputLocation, kit),
    is_mpce: generationKitMode === 'mpce_64' || zoneList.length > 0,
    target_os: '3.10',
    selected_samples: padList,
    quadrant_samples: zoneList,
  };
}

export function curateRequest(
  kit: KitSession,
  ctx: { curationMode: string; maxDurationSec: number; padPresetId?: string; outputLocation: string; generationKitMode: string },
): Record<string, unknown> {
  return {
    kit_name: kit.kit_name || 'Curated Kit',
    selected_samples: pads(kit),
    quadrant_samples: zones(kit),
    curation_mode: ctx.curationMode,
    max_duration_sec: ctx.maxDurationSec,
    pad_preset_id: ctx.padPresetId || 'mpc-standard',
    output_dir: folderHoldingKit(kit.output_dir) || ctx.outputLocation,
    target_os: kit.target_os || '3.10',
    kit_mode: kit.kit_mode || ctx.generationKitMode,
  };
}

export function applyCurateReply(kit: KitSession, reply: Record<string, unknown>): KitSession | null {
  if (!Array.isArray(reply.selected_samples)) return null;
  return {
    ...kit,
    selected_samples: reply.selected_samples as SoundRecord[],
    quadrant_samples: Array.isArray(reply.quadrant_samples) ? (reply.quadrant_samples as SoundRecord[]) : kit.quadrant_samples,
    curation_report: reply.curation_report as CurationReport | undefined,
    output_dir: typeof reply.output_dir === 'string' && reply.output_dir !== '' ? reply.output_dir : kit.output_dir,
  };
}

export function polishRequest(kit: KitSession, vibe: string, strictMonoSub: boolean): Record<string, unknown> {
  return {
    kit_dir: kit.output_dir,
    kit_name: kit.kit_name,
    vibe,
    strict_mono_sub: strictMonoSub,
    samples: pads(kit),
    quadrant_samples: zones(kit),
    target_os: kit.target_os || '3.10',
  };
}

// The kit after a polish reply the engine marked a success.
export function applyPolishReply(kit: KitSession, reply: Record<string, unknown>, vibe: string): KitSession {
  const written = [reply.selected_samples, reply.quadrant_samples]
    .flatMap((list) => (Array.isArray(list) ? (list as SoundRecord[]) : []))
    .map((s) => s?.filepath)
    .filter((f): f is string => typeof f === 'string' && f !== '');
  return {
    ...kit,
    selected_samples: Array.isArray(reply.selected_samples) ? (reply.selected_samples as SoundRecord[]) : kit.selected_samples,
    quadrant_samples: Array.isArray(reply.quadrant_samples) ? (reply.quadrant_samples as SoundRecord[]) : kit.quadrant_samples,
    is_polished: true,
    polished_files: [...new Set([...(kit.polished_files ?? []), ...written])],
    polished_vibe: vibe,
  };
}

// A zone's articulation chosen by the user is kept as the zone's role.
export function setZoneRole(kit: KitSession, zone: number, role: string): KitSession {
  if (!Array.isArray(kit.quadrant_samples) || kit.quadrant_samples[zone] === undefined) return kit;
  const list = [...kit.quadrant_samples];
  list[zone] = { ...list[zone], quadrant_role: role };
  return { ...kit, quadrant_samples: list };
}

// A sound a tool dialog hands back for a pad.
export interface PadPlacement {
  pad_index: number;
  filepath: string;
  name: string;
  category?: string;
  note?: string;
  pitch_hz?: number | null;
  // measured values, when the tool that produced the sound gives them
  duration?: number;
  sample_rate?: number;
  channels?: number;
  bit_depth?: number;
  bpm?: number;
  brightness?: number;
  peak_db?: number;
  rms_db?: number;
}

// What the engine's analysis of a file says (its detail reply).
export interface AudioDetail {
  duration?: number;
  sample_rate?: number;
  channels?: number;
  bit_depth?: number;
  bpm?: number;
  brightness_hz?: number;
  peak_db?: number;
  rms_db?: number;
}

const MEASURED = ['duration', 'sample_rate', 'channels', 'bit_depth', 'bpm', 'brightness', 'peak_db', 'rms_db'] as const;

export function placementNeedsAnalysis(p: PadPlacement): boolean {
  return MEASURED.some((k) => typeof p[k] !== 'number');
}

// The pad entry of a placed sound: its own measured values, the rest from the
// engine's analysis of the file; unrated until the user rates it.
export function placedEntry(p: PadPlacement, detail: AudioDetail = {}): SoundRecord {
  const pick = (own: number | undefined, measured: number | undefined) =>
    typeof own === 'number' ? own : typeof measured === 'number' ? measured : undefined;
  const entry: SoundRecord = {
    filepath: p.filepath,
    filename: p.name,
    category_heuristic: p.category ?? '',
    duration: pick(p.duration, detail.duration),
    sample_rate: pick(p.sample_rate, detail.sample_rate),
    channels: pick(p.channels, detail.channels),
    bit_depth: pick(p.bit_depth, detail.bit_depth),
    bpm: pick(p.bpm, detail.bpm),
    note: p.note ?? '',
    pitch_hz: p.pitch_hz ?? null,
    brightness: pick(p.brightness, detail.brightness_hz),
    peak_db: pick(p.peak_db, detail.peak_db),
    rms_db: pick(p.rms_db, detail.rms_db),
    rating: 0,
    pad_index: p.pad_index,
  };
  for (const key of Object.keys(entry)) if (entry[key] === undefined) delete entry[key];
  return entry;
}

export function placeEntryOnKit(kit: KitSession, entry: SoundRecord): { pads: SoundRecord[]; zones: SoundRecord[]; kit: KitSession } {
  const pad = entry.pad_index as number;
  const padList = [...pads(kit)];
  if (padList[pad] !== undefined) padList[pad] = entry;
  // A kit of 16 sounds stays one: zones made up of copies of its pads would
  // write four files of every pad and turn it into a 64-zone kit.
  if (kit.kit_mode !== 'mpce_64' && zones(kit).length === 0) return { pads: padList, zones: [], kit: { ...kit, selected_samples: padList } };
  const zoneList = buildZoneList(kit.quadrant_samples, padList);
  zoneList[pad * 4] = { ...entry, quadrant_index: 0, quadrant_code: 'LL', quadrant_role: 'Body / Fundamental' };
  return { pads: padList, zones: zoneList, kit: { ...kit, selected_samples: padList, quadrant_samples: zoneList } };
}
