// The engine calls of the delivery actions. Each answers an Outcome and never
// throws: what went wrong is part of the answer the view turns into a line.
import type { HandoffRecord, Outcome, RemovableDrive } from './model';
import { engineFetch } from '../../engine/engineClient';

const record = (v: unknown): Record<string, unknown> =>
  v !== null && typeof v === 'object' && !Array.isArray(v) ? (v as Record<string, unknown>) : {};

async function call(url: string, init?: RequestInit): Promise<Outcome> {
  try {
    const response = await engineFetch(url, init);
    const body = record(await response.json().catch(() => ({})));
    return { ok: response.ok, body };
  } catch (thrown) {
    return { thrown };
  }
}

const post = (url: string, body: unknown) =>
  call(url, { method: 'POST', headers: { 'Content-Type': 'application/json' }, body: JSON.stringify(body) });

export const sendHandoff = (apiBaseUrl: string, handoff: HandoffRecord) => post(`${apiBaseUrl}/api/handoff/send`, handoff);

export const fetchSuites = (apiBaseUrl: string) => call(`${apiBaseUrl}/api/handoff/suites`);

export const checkUpload = (apiBaseUrl: string, kitDir: string) => post(`${apiBaseUrl}/api/upload-to-mpc`, { kit_dir: kitDir });

export const installInDesktop = (apiBaseUrl: string, kitPath: string) =>
  post(`${apiBaseUrl}/api/handoff/send-to-mpc3`, { kit_path: kitPath });

export const downloadKit = (apiBaseUrl: string, kitDir: string) =>
  call(`${apiBaseUrl}/api/download-kit?kit_dir=${encodeURIComponent(kitDir)}`);

export const syncToDrive = (apiBaseUrl: string, kitFolder: string, driveMount: string, subfolder: string) =>
  post(`${apiBaseUrl}/api/mpc-310/sync-to-drive`, { kit_folder: kitFolder, drive_mount: driveMount, subfolder });

const str = (v: unknown) => (typeof v === 'string' ? v : '');

// The drive list of a reply, or nothing when the reply carries none.
export function readDrives(outcome: Outcome): RemovableDrive[] | undefined {
  if ('thrown' in outcome || !Array.isArray(outcome.body.drives)) return undefined;
  return outcome.body.drives.map((d) => {
    const r = record(d);
    return { ...r, name: str(r.name), mount_path: str(r.mount_path), free_formatted: str(r.free_formatted), has_mpc_structure: r.has_mpc_structure === true };
  });
}

export const detectDrives = async (apiBaseUrl: string) => readDrives(await call(`${apiBaseUrl}/api/mpc-310/detect-removable-drives`));
