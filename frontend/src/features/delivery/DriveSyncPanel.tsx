// Copies the kit onto a removable SD card or USB drive for the MPC's own
// browser: the drive list, the target folder and the one-click copy.
import { CheckCircle2, HardDrive, Loader2, RefreshCw, XCircle } from 'lucide-react';
import { driveOption } from './model';
import { useDriveSync } from './useDriveSync';

export interface DriveSyncPanelProps {
  apiBaseUrl: string;
  kitFolder: string;
  kitName?: string;
  className?: string;
}

const TARGETS = [
  { id: 'Expansions', label: 'Expansions/', title: 'Writes to [Drive]/Expansions/[Kit] for MPC Expansion Browser with art tiles' },
  { id: 'Programs', label: 'Programs/', title: 'Writes to [Drive]/Programs/[Kit] for direct User Program loading' },
] as const;

export function DriveSyncPanel({ apiBaseUrl, kitFolder, kitName = 'Kit', className = '' }: DriveSyncPanelProps) {
  const panel = useDriveSync(apiBaseUrl, kitFolder);
  const { drives, shown, result } = panel;
  return (
    <section data-testid="drive-sync-panel" className={`rounded-2xl border border-zinc-800 bg-zinc-900/50 p-5 ${className}`}>
      <div className="flex flex-wrap items-center gap-2">
        <HardDrive className="h-4 w-4 text-sky-400" aria-hidden="true" />
        <p className="font-semibold text-zinc-100">Standalone SD / USB Card Sync</p>
        {shown?.has_mpc_structure && (
          <span className="rounded bg-emerald-500/20 px-1.5 py-0.5 text-[10px] font-bold text-emerald-300">MPC Ready</span>
        )}
        <button
          type="button"
          onClick={() => void panel.scan()}
          className="ml-auto flex items-center gap-1 rounded-lg border border-zinc-700 px-2 py-1 text-xs text-zinc-300"
        >
          <RefreshCw className={`h-3.5 w-3.5 ${panel.scanning ? 'animate-spin' : ''}`} aria-hidden="true" />
          Rescan Removable Drives
        </button>
      </div>
      <p className="mt-1 text-sm text-zinc-400" data-testid="drive-line">
        {shown ? `${shown.name} · ${shown.free_formatted}` : 'No removable SD card or USB thumb drive mounted'}
      </p>
      {drives.length > 1 && (
        <select
          aria-label="Removable drive"
          value={shown?.mount_path ?? ''}
          onChange={(e) => panel.setSelected(e.target.value)}
          className="mt-2 w-full rounded-lg border border-zinc-700 bg-zinc-900 px-3 py-1.5 text-sm"
        >
          {drives.map((d) => (
            <option key={d.mount_path} value={d.mount_path}>
              {driveOption(d)}
            </option>
          ))}
        </select>
      )}
      <div className="mt-3 flex flex-wrap items-center gap-2" role="group" aria-label="Target folder">
        {TARGETS.map((t) => (
          <button
            key={t.id}
            type="button"
            title={t.title}
            aria-pressed={panel.subfolder === t.id}
            onClick={() => panel.setSubfolder(t.id)}
            className={`rounded-lg border px-2.5 py-1 font-mono text-xs ${
              panel.subfolder === t.id ? 'border-sky-400 bg-sky-500/15 text-sky-200' : 'border-zinc-700 text-zinc-400'
            }`}
          >
            {t.label}
          </button>
        ))}
        <button
          type="button"
          disabled={panel.syncing || drives.length === 0}
          onClick={() => void panel.sync()}
          className="ml-auto flex items-center gap-2 rounded-lg bg-sky-500 px-3 py-1.5 text-sm font-semibold text-black disabled:opacity-50"
        >
          {panel.syncing && <Loader2 className="h-4 w-4 animate-spin" aria-hidden="true" />}
          {panel.syncing ? `Syncing ${kitName}...` : '1-Click Standalone Sync'}
        </button>
      </div>
      {result && (
        <p
          role="status"
          data-testid="drive-sync-result"
          className={`mt-3 flex flex-wrap items-center gap-2 text-sm ${result.status === 'success' ? 'text-emerald-300' : 'text-red-300'}`}
        >
          {result.status === 'success' ? (
            <CheckCircle2 className="h-4 w-4" aria-label="Success" />
          ) : (
            <XCircle className="h-4 w-4" aria-label="Error" />
          )}
          <span className="wrap-anywhere">{result.message}</span>
          {result.status === 'success' && (
            <span className="rounded bg-emerald-500/20 px-1.5 py-0.5 text-[10px] font-bold">Ready for Standalone!</span>
          )}
        </p>
      )}
    </section>
  );
}
