// The engine calls of the notes-vault panel and the reading of their replies.
import { engineFetch } from '../../engine/engineClient';

export interface VaultInfo {
  status?: string;
  vault_path?: string;
  is_default?: boolean;
  kits_tracked?: number;
  votes_recorded?: number;
  [key: string]: unknown;
}

// One pad (or zone) of the open kit as the sync sends it: what its sheet shows.
export interface VaultPad {
  filepath: string;
  filename: string;
  category_heuristic?: string;
  note?: string;
  pitch_hz?: number | null;
  tags?: string[] | null;
  pad_index?: number;
  quadrant_index?: number;
}

// The open kit as it is now (after swaps): the engine writes its sheet from it.
export interface VaultKit {
  kit_name: string;
  vibe?: string;
  kit_id?: number;
  selected_samples: VaultPad[];
  quadrant_samples?: VaultPad[];
}

// What a sync wrote, as the reply names it: the ledger when it was written,
// every kit sheet written, and each sheet that was not.
export interface VaultWritten {
  ledgerFile?: string;
  sheetFiles: string[];
  sheetErrors: string[];
}

export type VaultSyncResult =
  | { status: 'idle' }
  | ({ status: 'success' } & VaultWritten)
  | ({ status: 'error'; error: string } & VaultWritten);

export const VAULT_SYNC_FALLBACK = 'Vault sync failed. Verify vault path exists.';

export async function fetchVaultInfo(apiBaseUrl: string, signal?: AbortSignal): Promise<VaultInfo | null> {
  const response = await engineFetch(`${apiBaseUrl}/api/vault/info`, { signal });
  if (!response.ok) return null;
  const body: unknown = await response.json();
  return body && typeof body === 'object' && !Array.isArray(body) ? (body as VaultInfo) : null;
}

// The strip's counts: the engine's keys, else the older camel-case ones, else 0.
// The open kit's line: a tempo only when the kit has one (none is no 92 BPM),
// the root only when it was measured.
export function kitSummaryLine(kit: { samples: readonly unknown[]; bpm?: number | null; root_key?: string | null }): string {
  const bpm = typeof kit.bpm === 'number' && Number.isFinite(kit.bpm) && kit.bpm > 0 ? `${Math.round(kit.bpm)} BPM • ` : '';
  return `${kit.samples.length} Pads • ${bpm}Root ${kit.root_key || 'not known'}`;
}

export function vaultCounts(info: VaultInfo): { kits: number; votes: number } {
  const count = (...values: unknown[]) => {
    const found = values.find((v) => typeof v === 'number' && Number.isFinite(v));
    return typeof found === 'number' ? found : 0;
  };
  return {
    kits: count(info.kits_tracked, info.totalKitsTracked),
    votes: count(info.votes_recorded, info.totalVotesRecorded),
  };
}

const texts = (v: unknown): string[] =>
  Array.isArray(v) ? v.filter((e): e is string => typeof e === 'string' && e !== '') : [];

// The files a reply names as written, and the sheets it names as not.
export function writtenFrom(body: Record<string, unknown> | null): VaultWritten {
  const ledger = body?.ledger_file;
  return {
    ...(typeof ledger === 'string' && ledger !== '' ? { ledgerFile: ledger } : {}),
    sheetFiles: texts(body?.sheet_files),
    sheetErrors: texts(body?.sheet_errors),
  };
}

const NOTHING: VaultWritten = { sheetFiles: [], sheetErrors: [] };

// One sync with the location exactly as typed, and the open kit when there
// is one; every outcome is a result.
export async function syncVault(apiBaseUrl: string, location: string, kit?: VaultKit | null): Promise<VaultSyncResult> {
  try {
    const response = await engineFetch(`${apiBaseUrl}/api/vault/sync`, {
      method: 'POST',
      headers: { 'Content-Type': 'application/json' },
      body: JSON.stringify(kit ? { vault_path: location, kit } : { vault_path: location }),
    });
    if (!response.ok) return { status: 'error', error: `Failed to sync with Obsidian: HTTP ${response.status}`, ...NOTHING };
    const body = (await response.json()) as Record<string, unknown> | null;
    const written = writtenFrom(body);
    if (body?.status === 'error') {
      const detail = typeof body.detail === 'string' ? body.detail : '';
      return { status: 'error', error: detail || VAULT_SYNC_FALLBACK, ...written };
    }
    return { status: 'success', ...written };
  } catch (e) {
    const message = e instanceof Error ? e.message : typeof e === 'string' ? e : '';
    return { status: 'error', error: message || VAULT_SYNC_FALLBACK, ...NOTHING };
  }
}
