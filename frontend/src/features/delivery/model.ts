// What the kit's delivery actions send and show: the hand-off records for the
// two sibling suites, the lines a reply (or a request that threw) leaves
// under the buttons, and which drive the card panel shows and writes.
import type { SoundRecord } from '../../engine/sound';
import type { KitSession } from '../../kitSession/session';

export const OWN_SUITE = 'Tessaloop';
export const ENHANCER_SUITE = 'Lustrebox';
export const BUILDER_SUITE = 'Cratewright';

export interface HandoffItem {
  filepath: string;
  filename: string;
  instrument?: string;
  category?: string;
  pad_index?: number;
}

export interface HandoffRecord {
  source_suite: string;
  target_suite: string;
  payload_type: string;
  title: string;
  kit_name: string;
  vibe?: string;
  files: HandoffItem[];
}

const text = (v: unknown): string | undefined => (typeof v === 'string' && v !== '' ? v : undefined);

export const kitPads = (kit: KitSession): SoundRecord[] => (Array.isArray(kit.selected_samples) ? kit.selected_samples : []);
export const kitZones = (kit: KitSession): SoundRecord[] => (Array.isArray(kit.quadrant_samples) ? kit.quadrant_samples : []);
export const kitFolder = (kit: KitSession): string => text(kit.output_dir) ?? '';
export const deliveryKitName = (kit: KitSession): string => text(kit.kit_name) ?? 'My_Kit';
export const deliveryVibe = (direction: string): string => text(direction) ?? 'Modern Trap';

// The file's own name: a path without "/" (a Windows path) keeps its whole text.
export function handoffFileName(pad: SoundRecord): string {
  const named = text(pad.filename);
  if (named) return named;
  const path = typeof pad.filepath === 'string' ? pad.filepath : '';
  return text(path.slice(path.lastIndexOf('/') + 1)) ?? 'sample.wav';
}

export function enhancerHandoff(kit: KitSession, direction: string): HandoffRecord {
  const name = deliveryKitName(kit);
  return {
    source_suite: OWN_SUITE,
    target_suite: ENHANCER_SUITE,
    payload_type: 'staged_kit',
    title: `Staged Kit: ${name} (16 Pads)`,
    kit_name: name,
    vibe: deliveryVibe(direction),
    files: kitPads(kit).map((pad, i) => {
      const category = text(pad.category_heuristic) ?? 'Drums';
      return {
        filepath: typeof pad.filepath === 'string' ? pad.filepath : '',
        filename: handoffFileName(pad),
        instrument: category,
        category,
        pad_index: i,
      };
    }),
  };
}

// Whether a sibling application of that name is there to read a record on
// the bus: the engine's suite list says it is installed or running. This
// studio's own views (its enhancer among them) take the kit directly.
export function siblingListening(outcome: Outcome, suite: string): boolean {
  if ('thrown' in outcome || !outcome.ok || outcome.body.status !== 'success' || !Array.isArray(outcome.body.suites)) return false;
  return outcome.body.suites.some((s) => {
    const r = s !== null && typeof s === 'object' ? (s as Record<string, unknown>) : {};
    return r.name === suite && (r.is_available === true || r.is_running === true);
  });
}

export function builderHandoff(kit: KitSession): HandoffRecord {
  const kitName = typeof kit.kit_name === 'string' ? kit.kit_name : '';
  return {
    source_suite: OWN_SUITE,
    target_suite: BUILDER_SUITE,
    payload_type: 'expansion',
    title: `Package Collection: ${kitName}`,
    kit_name: kitName,
    files: [{ filepath: kitFolder(kit), filename: kitName }],
  };
}

// What a delivery request came back with: the HTTP answer and its decoded
// body, or the failure the request threw.
export type Outcome = { ok: boolean; body: Record<string, unknown> } | { thrown: unknown };

const thrownText = (error: unknown): string | undefined =>
  error instanceof Error ? text(error.message) : text((error as { message?: unknown } | null)?.message);

const succeeded = (reply: { ok: boolean; body: Record<string, unknown> }) => reply.ok && reply.body.status === 'success';

// The engine's own line says where the kit went and whether MPC 3 was opened
// (where the software is not installed, nothing is); without one the line
// claims only the copy it knows of.
export function installLine(outcome: Outcome, kitName: string): string {
  if ('thrown' in outcome) return `❌ Error connecting to MPC 3: ${thrownText(outcome.thrown) ?? 'Network error'}`;
  if (succeeded(outcome)) {
    const body = outcome.body;
    const where = text(body.destination);
    const said = text(body.message) ?? (where ? `Installed '${kitName}' to ${where}.` : `Installed '${kitName}'.`);
    return `${body.opened === true ? '🚀' : '✅'} ${said}`;
  }
  return `❌ ${text(outcome.body.message) ?? 'Failed to install in MPC 3'}`;
}

export function downloadLine(outcome: Outcome, kitName: string | undefined): string {
  if ('thrown' in outcome) return `❌ Download failed: ${thrownText(outcome.thrown) ?? 'Network error'}`;
  if (succeeded(outcome)) {
    return `✅ ${text(outcome.body.message) ?? `Downloaded to ~/Downloads/${text(kitName) ?? 'Kit'}.zip`}`;
  }
  return `❌ ${text(outcome.body.message) ?? 'Failed to download kit to Downloads folder'}`;
}

export interface UploadResult {
  status: string;
  message: string;
}

// The upload check reads the kit and looks for a drive; the card sync is what
// copies. Said beside every answer, so that a "ready" is not taken for a copy.
export const UPLOAD_CHECK_NOTE =
  'This only checks the kit and the drive: nothing was copied. To copy the kit onto the card, use "1-Click Standalone Sync" in Standalone SD / USB Card Sync below.';
export const UPLOAD_BUTTON_TITLE =
  'Checks that the kit and an MPC drive are ready; copies nothing (the card sync below copies the kit)';

export function uploadResult(outcome: Outcome): UploadResult {
  if ('thrown' in outcome) return { status: 'error', message: 'Failed to communicate with local server.' };
  return {
    status: typeof outcome.body.status === 'string' ? outcome.body.status : 'error',
    message: typeof outcome.body.message === 'string' ? outcome.body.message : '',
  };
}

export interface SyncResult {
  status: 'success' | 'error';
  message: string;
  path?: string;
}

export function syncResult(outcome: Outcome): SyncResult {
  if ('thrown' in outcome) return { status: 'error', message: thrownText(outcome.thrown) ?? 'Network error syncing to drive.' };
  const body = outcome.body;
  if (body.status === 'success') {
    const path = typeof body.synced_path === 'string' ? body.synced_path : undefined;
    return { status: 'success', message: text(body.message) ?? `Successfully synced to ${path ?? ''}`, path };
  }
  return { status: 'error', message: text(body.message) ?? 'Failed to sync to card.' };
}

export interface RemovableDrive {
  name: string;
  mount_path: string;
  free_formatted: string;
  has_mpc_structure: boolean;
  [key: string]: unknown;
}

// The drive the panel shows (and writes): the selected one, else the first.
export function shownDrive(drives: readonly RemovableDrive[], selected: string): RemovableDrive | undefined {
  return drives.find((d) => d.mount_path === selected) ?? drives[0];
}

// The selection after a scan: kept while its drive is still listed, else
// the first drive, so the drive shown is the drive written.
export function selectionAfterScan(drives: readonly RemovableDrive[], selected: string): string {
  if (drives.length === 0) return selected;
  if (selected !== '' && drives.some((d) => d.mount_path === selected)) return selected;
  return drives[0].mount_path;
}

export const driveOption = (d: RemovableDrive) => `${d.name} (${d.free_formatted})`;
