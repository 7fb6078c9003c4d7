// The update panel: the status line and its three actions. Mounted with the
// hub whether or not the dialog is open, so its timers run from the start.
import { Download, RotateCw } from 'lucide-react';
import { useUpdater } from './useUpdater';

export function UpdatePanel({ hidden = false }: { hidden?: boolean }) {
  const u = useUpdater();
  return (
    <div role="status" aria-label="Updates" hidden={hidden} className="space-y-3 text-sm">
      <p data-testid="update-message">{u.message}</p>
      {!u.insideShell && <p className="text-xs text-zinc-500">Updates require the desktop app.</p>}
      <div className="flex flex-wrap gap-2">
        {u.configured && u.insideShell && !u.installed && (
          <button
            type="button"
            disabled={u.busy}
            onClick={() => void u.check()}
            className="flex items-center gap-1.5 rounded-lg border border-zinc-700 px-3 py-1.5 disabled:opacity-50"
          >
            <RotateCw className="h-4 w-4" aria-hidden="true" />
            Check now
          </button>
        )}
        {u.available && (
          <button
            type="button"
            disabled={u.busy}
            onClick={() => void u.install()}
            className="flex items-center gap-1.5 rounded-lg bg-amber-500 px-3 py-1.5 font-semibold text-black disabled:opacity-50"
          >
            <Download className="h-4 w-4" aria-hidden="true" />
            Install update
          </button>
        )}
        {u.installed && (
          <button
            type="button"
            onClick={() => void u.restart()}
            className="rounded-lg bg-emerald-600 px-3 py-1.5 font-semibold text-white"
          >
            Restart app
          </button>
        )}
      </div>
    </div>
  );
}
