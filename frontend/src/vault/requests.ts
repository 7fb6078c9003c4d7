// The engine calls of the notes-vault panel and the reading of their replies.

export interface VaultInfo {
  status?: string;
  vault_path?: string;
  is_default?: boolean;
  kits_tracked?: number;
  votes_recorded?: number;
  [key: string]: unknown;
}

export type VaultSyncResult =
  | { status: 'idle' }
  | { status: 'success'; kitMarkdownPath?: string; ledgerMarkdownPath?: string; sheetErrors: string[] }
  | { status: 'error'; error: string };

export const VAULT_SYNC_FALLBACK = 'Vault sync failed. Verify vault path exists.';

export async function fetchVaultInfo(apiBaseUrl: string, signal?: AbortSignal): Promise<VaultInfo | null> {
  const response = await fetch(`${apiBaseUrl}/api/vault/info`, { signal });
  if (!response.ok) return null;
  const body: unknown = await response.json();
  return body && typeof body === 'object' && !Array.isArray(body) ? (body as VaultInfo) : null;
}

// The strip's counts: the engine's keys, else the older camel-case ones, else 0.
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

// One sync with the location exactly as typed; every outcome is a result.
export async function syncVault(apiBaseUrl: string, location: string): Promise<VaultSyncResult> {
  try {
    const response = await fetch(`${apiBaseUrl}/api/vault/sync`, {
      method: 'POST',
      headers: { 'Content-Type': 'application/json' },
      body: JSON.stringify({ vault_path: location }),
    });
    if (!response.ok) return { status: 'error', error: `Failed to sync with Obsidian: HTTP ${response.status}` };
    const body = (await response.json()) as Record<string, unknown> | null;
    if (body?.status === 'error') {
      const detail = typeof body.detail === 'string' ? body.detail : '';
      return { status: 'error', error: detail || VAULT_SYNC_FALLBACK };
    }
    const text = (v: unknown) => (typeof v === 'string' && v !== '' ? v : undefined);
    // The ledger was written; kit sheets that were not are named one by one.
    const sheetErrors = Array.isArray(body?.sheet_errors)
      ? body.sheet_errors.filter((e): e is string => typeof e === 'string' && e !== '')
      : [];
    return {
      status: 'success',
      kitMarkdownPath: text(body?.kit_markdown_path),
      ledgerMarkdownPath: text(body?.ledger_markdown_path),
      sheetErrors,
    };
  } catch (e) {
    const message = e instanceof Error ? e.message : typeof e === 'string' ? e : '';
    return { status: 'error', error: message || VAULT_SYNC_FALLBACK };
  }
}
