// The studio's header (title, filters, views, exits) and its preset bar.
import { X } from 'lucide-react';
import { platformFilters, setField, targetChoices } from './edits';
import type { PadLayoutStudioState } from './usePadLayoutStudio';

const tab = (on: boolean) =>
  `rounded-full px-3 py-1 text-xs ${on ? 'bg-amber-500 text-black font-semibold' : 'border border-zinc-700 text-zinc-300'}`;

export function StudioTop({ studio, onClose, onBrowse }: { studio: PadLayoutStudioState; onClose: () => void; onBrowse?: () => void }) {
  const w = studio.working;
  return (
    <header className="space-y-3 border-b border-zinc-800 p-4">
      <div className="flex flex-wrap items-center gap-3">
        <h2 className="text-lg font-black text-zinc-50">Pad Topography Preset Studio</h2>
        <span className="rounded bg-amber-500/20 px-2 py-0.5 text-[10px] font-bold text-amber-300">64-CELL UNRESTRICTED ARCHITECTURE</span>
        <div className="flex-1" />
        <button type="button" title="View all 64 one-shot quadrant cells across 16 pads" onClick={() => studio.setView('64-cell')} className={tab(studio.view === '64-cell')}>
          64-Cell
        </button>
        <button type="button" title="View 16 pads in standard layout" onClick={() => studio.setView('16-pad')} className={tab(studio.view === '16-pad')}>
          16-Pad
        </button>
        {onBrowse && (
          <button type="button" title="Browse Sound Library" onClick={onBrowse} className={tab(false)}>
            Browse Library
          </button>
        )}
        <button type="button" title="Close and return to Studio (Esc)" onClick={onClose} className={tab(false)}>
          Exit to Studio
        </button>
        <button type="button" title="Close (Esc)" aria-label="Close" onClick={onClose} className="text-zinc-400">
          <X className="h-5 w-5" aria-hidden="true" />
        </button>
      </div>
      <p className="text-xs text-zinc-400">
        Each square contains 4 rectangle cells · Assign any instrument to any cell · Zero rules, zero bounds
      </p>
      <div className="flex flex-wrap gap-2" role="tablist" aria-label="Layout filter">
        {platformFilters.map((f) => (
          <button key={f.id} type="button" role="tab" aria-selected={studio.filter === f.id} onClick={() => studio.setFilter(f.id)} className={tab(studio.filter === f.id)}>
            {f.label}
          </button>
        ))}
      </div>
      <div className="flex flex-wrap items-center gap-3 text-xs text-zinc-300">
        <label className="flex items-center gap-2">
          Preset:
          <input
            aria-label="Preset name"
            value={w.name}
            onChange={(e) => studio.edit((p, now) => setField(p, 'name', e.target.value, now))}
            className="w-64 rounded border border-zinc-700 bg-zinc-950 px-2 py-1 text-sm text-zinc-100"
          />
        </label>
        <label className="flex items-center gap-2">
          Target:
          <select
            aria-label="Target"
            value={w.platform}
            onChange={(e) => studio.edit((p, now) => setField(p, 'platform', e.target.value, now))}
            className="rounded border border-zinc-700 bg-zinc-950 px-2 py-1 text-sm text-zinc-100"
          >
            {targetChoices.map((t) => (
              <option key={t.id} value={t.id}>
                {t.label}
              </option>
            ))}
          </select>
        </label>
        <span className={`rounded px-2 py-0.5 text-[10px] font-bold ${w.is_builtin ? 'bg-amber-500/20 text-amber-300' : 'bg-emerald-500/20 text-emerald-300'}`}>
          {w.is_builtin ? '⚡ Built-in Template (Edits auto-fork to Custom)' : '✓ Custom User Layout (Fully Editable)'}
        </span>
        <label className="flex min-w-64 flex-1 items-center gap-2">
          Notes:
          <input
            aria-label="Notes"
            value={w.description}
            placeholder="e.g. 4-layer MPC drum program with custom sound layering..."
            onChange={(e) => studio.edit((p, now) => setField(p, 'description', e.target.value, now))}
            className="min-w-0 flex-1 rounded border border-zinc-700 bg-zinc-950 px-2 py-1 text-sm text-zinc-100"
          />
        </label>
        {studio.message && (
          <span
            role={studio.message.status === 'error' ? 'alert' : 'status'}
            data-testid="studio-message"
            className={`rounded-full px-3 py-1 text-xs font-semibold ${studio.message.status === 'error' ? 'bg-red-500/20 text-red-300' : 'bg-emerald-500/20 text-emerald-300'}`}
          >
            {studio.message.text}
          </span>
        )}
      </div>
    </header>
  );
}
