// The engine requests of the generate view, and the pure readings of their
// replies. The components and hooks never build a URL or a body themselves.
import { engineFetch, postJson } from '../../engine/engineClient';
import type { SoundRecord } from '../../engine/sound';
import { generationRequest, MAX_PRE_SCANNED, uniqueByPath, type GenerationSettings } from '../../kitSession/requests';
import type { KitSession } from '../../kitSession/session';
import { spreadAcrossCategories } from './spread';

export const GENERATE_TIMEOUT_MS = 600000;
export const PICK_TIMEOUT_MS = 60000;

export interface LibraryStats {
  total_sounds: number;
  fresh_count: number;
  recently_used_count: number;
  offline_sound_count: number;
  offline_paths: string[];
}

export interface ScanSummary {
  totalFolders: number;
  successfulFolders: number;
  failedFolders: number;
  uniqueSamples: number;
}

const num = (v: unknown) => (typeof v === 'number' && Number.isFinite(v) ? v : 0);
const record = (v: unknown): Record<string, unknown> =>
  v && typeof v === 'object' && !Array.isArray(v) ? (v as Record<string, unknown>) : {};

export function readLibraryStats(body: unknown): LibraryStats {
  const b = record(body);
  return {
    total_sounds: num(b.total_sounds),
    fresh_count: num(b.fresh_count),
    recently_used_count: num(b.recently_used_count),
    offline_sound_count: num(b.offline_sound_count),
    offline_paths: Array.isArray(b.offline_paths) ? b.offline_paths.filter((p): p is string => typeof p === 'string') : [],
  };
}

export async function fetchLibraryStats(apiBaseUrl: string): Promise<LibraryStats> {
  const response = await engineFetch(`${apiBaseUrl}/api/library/stats`);
  return readLibraryStats(await response.json());
}

export async function fetchDefaultOutputDir(apiBaseUrl: string): Promise<string | undefined> {
  const body = record(await (await engineFetch(`${apiBaseUrl}/api/default-output-dir`)).json());
  return typeof body.path === 'string' && body.path !== '' ? body.path : undefined;
}

export type PickedFolder = { folder?: string; message?: string };

// The folder chooser of step 1: a chosen folder, or the line to show.
export async function pickSourceFolder(apiBaseUrl: string): Promise<PickedFolder> {
  const controller = new AbortController();
  const timer = setTimeout(() => controller.abort(), PICK_TIMEOUT_MS);
  try {
    const response = await engineFetch(`${apiBaseUrl}/api/pick-folder`, { signal: controller.signal });
    const body = record(await response.json().catch(() => ({})));
    if (!response.ok) {
      return { message: typeof body.detail === 'string' && body.detail ? body.detail : 'Unable to open folder picker.' };
    }
    if (body.status === 'success' && typeof body.folder_path === 'string' && body.folder_path !== '') {
      return { folder: body.folder_path };
    }
    return {};
  } catch (error) {
    return {
      message:
        (error as { name?: string })?.name === 'AbortError'
          ? 'Folder picker timed out or was blocked. Type your folder path manually and click Add.'
          : 'Failed to reach backend folder picker.',
    };
  } finally {
    clearTimeout(timer);
  }
}

// The folder chooser of step 2 (no time-out): the chosen folder, if any.
export async function pickOutputFolder(apiBaseUrl: string): Promise<string | undefined> {
  const body = record(await (await engineFetch(`${apiBaseUrl}/api/pick-folder`)).json());
  return body.status === 'success' && typeof body.folder_path === 'string' && body.folder_path !== ''
    ? body.folder_path
    : undefined;
}

export type FolderScan = { folder: string; samples: SoundRecord[] } | { folder: string; failure: string };

export async function scanFolder(apiBaseUrl: string, folder: string): Promise<FolderScan> {
  try {
    const response = await postJson(`${apiBaseUrl}/api/scan`, { folder_path: folder });
    const body = record(await response.json().catch(() => ({})));
    if (!response.ok || body.status === 'error') {
      return { folder, failure: `${folder}: ${typeof body.detail === 'string' && body.detail ? body.detail : 'Scan failed'}` };
    }
    return { folder, samples: Array.isArray(body.samples) ? (body.samples as SoundRecord[]) : [] };
  } catch {
    return { folder, failure: `${folder}: Failed to connect to backend scanner.` };
  }
}

export interface ScanOutcome {
  samples: SoundRecord[];
  summary: ScanSummary | null;
  message: string;
}

// What the scans of step 1 add up to: no samples keeps the user in step 1
// with the first failure; otherwise the unique samples and the warning line.
export function scanOutcome(scans: readonly FolderScan[]): ScanOutcome {
  const collected: SoundRecord[] = [];
  const failures: string[] = [];
  for (const s of scans) {
    if ('failure' in s) failures.push(s.failure);
    else collected.push(...s.samples);
  }
  if (collected.length === 0) {
    return { samples: [], summary: null, message: failures[0] ?? 'No samples found in selected folders.' };
  }
  const unique = uniqueByPath(collected);
  return {
    samples: unique,
    summary: {
      totalFolders: scans.length,
      successfulFolders: scans.length - failures.length,
      failedFolders: failures.length,
      uniqueSamples: unique.length,
    },
    message:
      failures.length > 0
        ? `Warning: ${failures.length} folder(s) failed to scan. Continuing with ${unique.length} samples found.`
        : '',
  };
}

export async function fetchLibrarySamples(apiBaseUrl: string): Promise<SoundRecord[] | undefined> {
  const response = await engineFetch(`${apiBaseUrl}/api/library/samples`);
  const body = record(await response.json());
  return response.ok && Array.isArray(body.samples) ? uniqueByPath(body.samples as SoundRecord[]) : undefined;
}

// The generation request; a large scan sends its sounds spread over the categories.
export function generationBody(s: GenerationSettings): Record<string, unknown> {
  return generationRequest({ ...s, scannedSamples: spreadAcrossCategories(s.scannedSamples, MAX_PRE_SCANNED) });
}

// Writes a kit's folder again; answers the engine's reply (empty when it is
// no JSON object).
export async function syncKitFolder(apiBaseUrl: string, body: Record<string, unknown>): Promise<Record<string, unknown>> {
  const response = await postJson(`${apiBaseUrl}/api/sync-kit`, body);
  return record(await response.json().catch(() => ({})));
}

export type GenerationReply = { ok: true; kit: KitSession } | { ok: false; status: number; body: unknown; isJson: boolean };

export async function postGeneration(
  apiBaseUrl: string,
  body: Record<string, unknown>,
  signal: AbortSignal,
): Promise<GenerationReply> {
  const response = await postJson(`${apiBaseUrl}/api/generate`, body, signal);
  const text = await response.text();
  let parsed: unknown;
  let isJson = true;
  try {
    parsed = JSON.parse(text);
  } catch {
    isJson = false;
  }
  if (!response.ok) return { ok: false, status: response.status, body: parsed, isJson };
  return { ok: true, kit: (parsed ?? {}) as KitSession };
}
