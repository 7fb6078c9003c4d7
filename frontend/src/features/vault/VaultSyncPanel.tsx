// The notes-vault panel: where the sound ledger and the recent kits' sheets
// are sent to a Markdown vault. Its state lives as long as its owner keeps it
// mounted, so the typed location and the last result survive closing.
import { useEffect, useState } from 'react';
import { AlertTriangle, CheckCircle2, Database, Loader2, Waypoints, X } from 'lucide-react';
import { fetchVaultInfo, kitSummaryLine, syncVault, vaultCounts, type VaultInfo, type VaultKit, type VaultSyncResult } from './requests';

export const DEFAULT_VAULT_LOCATION = '~/Documents/Obsidian Vault';

export interface VaultKitSummary {
  kit_name: string;
  samples: readonly unknown[];
  bpm?: number | null;
  root_key?: string | null;
  // The kit as the sync sends it, so that its sheet follows its pads as they are now.
  sync?: VaultKit | null;
}

export interface VaultSyncPanelProps {
  isOpen: boolean;
  onClose: () => void;
  apiBaseUrl: string;
  currentKit?: VaultKitSummary | null;
}

const CARDS: readonly [string, string][] = [
  [
    '1. SQLite Database',
    'Stores your 5-star ratings, style associations, and anti-repetition quarantine (excludes sounds used in last 3 kits).',
  ],
  [
    '2. Acoustic Vectors',
    '7-D mathematical fingerprints: transient sharpness, RMS energy, brightness, low-end ratio, duration, and root key.',
  ],
  [
    '3. Obsidian Vault',
    'Writes human-readable Markdown kit sheets with pad maps, BPM tags, and an exportable voting preference ledger.',
  ],
];

export function VaultSyncPanel({ isOpen, onClose, apiBaseUrl, currentKit }: VaultSyncPanelProps) {
  const [location, setLocation] = useState(DEFAULT_VAULT_LOCATION);
  const [busy, setBusy] = useState(false);
  const [result, setResult] = useState<VaultSyncResult>({ status: 'idle' });
  const [info, setInfo] = useState<VaultInfo | null>(null);

  useEffect(() => {
    if (!isOpen) return;
    const abort = new AbortController();
    fetchVaultInfo(apiBaseUrl, abort.signal)
      .then((reply) => {
        if (reply) setInfo(reply);
      })
      .catch(() => undefined);
    return () => abort.abort();
  }, [isOpen, apiBaseUrl]);

  if (!isOpen) return null;

  const sync = async () => {
    setBusy(true);
    setResult({ status: 'idle' });
    setResult(await syncVault(apiBaseUrl, location, currentKit?.sync));
    setBusy(false);
  };
  const counts = info ? vaultCounts(info) : null;

  return (
    <div className="fixed inset-0 z-50 flex items-center justify-center overflow-y-auto bg-black/75 p-6">
      <div
        role="dialog"
        aria-modal="true"
        aria-label="Obsidian Vault & Memory System"
        className="w-full max-w-2xl space-y-5 rounded-2xl border border-violet-500/30 bg-zinc-950 p-6 text-zinc-200 shadow-2xl"
      >
        <header className="flex items-start justify-between gap-4">
          <div>
            <h2 className="flex items-center gap-2 text-lg font-bold">
              <Waypoints className="h-5 w-5 text-violet-400" aria-hidden="true" />
              Obsidian Vault &amp; Memory System
              <span className="rounded bg-violet-500/20 px-1.5 py-0.5 text-[10px] font-semibold tracking-wider text-violet-300">
                BI-DIRECTIONAL
              </span>
            </h2>
            <p className="text-xs text-zinc-400">
              Persistent memory, acoustic vectors, and automated Markdown knowledge syncing
            </p>
          </div>
          <button type="button" title="Close" aria-label="Close" onClick={onClose} className="text-zinc-400 hover:text-white">
            <X className="h-5 w-5" aria-hidden="true" />
          </button>
        </header>

        {counts && (
          <div data-testid="vault-strip" className="flex gap-3 rounded-lg bg-zinc-900 px-3 py-2 text-xs text-zinc-300">
            <span>Kits Tracked: {counts.kits.toLocaleString()}</span>
            <span aria-hidden="true">•</span>
            <span>Recorded Votes: {counts.votes.toLocaleString()}</span>
          </div>
        )}

        <section>
          <h3 className="mb-2 text-sm font-semibold">How The App Remembers &amp; Votes</h3>
          <div className="grid gap-2 sm:grid-cols-3">
            {CARDS.map(([title, text]) => (
              <div key={title} className="rounded-lg border border-zinc-800 bg-zinc-900/60 p-3">
                <div className="mb-1 flex items-center gap-1.5 text-xs font-semibold text-violet-300">
                  <Database className="h-3.5 w-3.5" aria-hidden="true" />
                  {title}
                </div>
                <p className="text-[11px] leading-snug text-zinc-400">{text}</p>
              </div>
            ))}
          </div>
        </section>

        <section className="space-y-1.5">
          <label htmlFor="vault-location" className="text-xs font-semibold">
            Obsidian Vault Location:
          </label>
          <input
            id="vault-location"
            type="text"
            value={location}
            onChange={(e) => setLocation(e.target.value)}
            placeholder="e.g. ~/Documents/Obsidian Vault or /Volumes/Drive/Vault"
            className="w-full rounded-md border border-zinc-700 bg-zinc-900 px-3 py-2 font-mono text-sm"
          />
          <p className="text-[11px] text-zinc-500">
            Kit sheets will be written to <code>Kits/{'{Kit Name}'}.md</code> and the voting ledger to{' '}
            <code>Voting_Preferences_Ledger.md</code>.
          </p>
        </section>

        {currentKit && (
          <section data-testid="vault-kit" className="rounded-lg border border-zinc-800 bg-zinc-900/60 p-3 text-xs">
            <div className="font-semibold">Active Kit: {currentKit.kit_name}</div>
            <div className="text-zinc-400">
              {kitSummaryLine(currentKit)}
            </div>
            <div className="text-zinc-500">
              Ready to sync Markdown kit sheet with 16-pad drum topography table and acoustic metadata.
            </div>
          </section>
        )}

        <div className="flex flex-wrap items-center gap-3">
          <button
            type="button"
            disabled={busy || location.trim() === ''}
            onClick={() => void sync()}
            className="flex items-center gap-2 rounded-lg bg-violet-600 px-4 py-2 text-sm font-semibold text-white disabled:opacity-50"
          >
            {busy ? (
              <>
                <Loader2 className="h-4 w-4 animate-spin" aria-hidden="true" />
                Syncing to Obsidian Vault...
              </>
            ) : (
              'Sync Kit & Preferences to Vault Now'
            )}
          </button>
          {result.status === 'success' && (
            <span data-testid="vault-result" className="flex items-center text-sm text-emerald-400">
              <CheckCircle2 className="h-4 w-4" aria-hidden="true" /> Sync Complete!
            </span>
          )}
          {result.status === 'error' && (
            <span data-testid="vault-result" className="flex items-center text-sm text-rose-400">
              <AlertTriangle className="h-4 w-4" aria-hidden="true" /> {result.error}
            </span>
          )}
        </div>

        {result.status !== 'idle' && result.sheetErrors.length > 0 && (
          <ul data-testid="vault-sheet-errors" className="space-y-1 text-xs text-amber-300">
            {result.sheetErrors.map((e, i) => (
              <li key={i} className="flex items-start gap-1">
                <AlertTriangle className="mt-0.5 h-3.5 w-3.5 shrink-0" aria-hidden="true" /> {`Kit sheet not written: ${e}`}
              </li>
            ))}
          </ul>
        )}

        {result.status !== 'idle' && (result.ledgerFile || result.sheetFiles.length > 0) && (
          <section data-testid="vault-notes" className="rounded-lg bg-zinc-900 p-3 font-mono text-[11px] text-zinc-300">
            <div className="mb-1 font-sans font-semibold">Generated Notes:</div>
            {result.sheetFiles.map((file) => (
              <div key={file}>📄 {file}</div>
            ))}
            {result.ledgerFile && <div>📊 {result.ledgerFile}</div>}
          </section>
        )}
      </div>
    </div>
  );
}
