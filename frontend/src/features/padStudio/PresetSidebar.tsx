// The list of layouts that pass the filter, with the active mark.
import { Check, ChevronLeft, Plus } from 'lucide-react';
import { filterPresets } from './edits';
import type { PadLayoutStudioState } from './usePadLayoutStudio';

export function PresetSidebar({ studio }: { studio: PadLayoutStudioState }) {
  if (!studio.sidebarOpen)
    return (
      <button
        type="button"
        title="Expand presets catalog"
        onClick={() => studio.setSidebarOpen(true)}
        className="w-8 shrink-0 border-r border-zinc-800 text-[10px] font-bold text-zinc-400 [writing-mode:vertical-rl]"
      >
        Presets Catalog
      </button>
    );
  const shown = filterPresets(studio.presets, studio.filter);
  return (
    <aside className="w-56 shrink-0 space-y-2 overflow-y-auto border-r border-zinc-800 p-3" aria-label="Presets">
      <div className="flex items-center gap-2">
        <p className="flex-1 text-xs font-bold text-zinc-300">{`Presets (${shown.length})`}</p>
        <button type="button" title="Create new custom layout" onClick={studio.createLayout} className="text-zinc-300">
          <Plus className="h-4 w-4" aria-hidden="true" />
        </button>
        <button type="button" title="Collapse sidebar for wider pad matrix" onClick={() => studio.setSidebarOpen(false)} className="text-zinc-300">
          <ChevronLeft className="h-4 w-4" aria-hidden="true" />
        </button>
      </div>
      <ul className="space-y-1">
        {shown.map((p, i) => (
          <li key={`${i}-${p.id}`}>
            <button
              type="button"
              aria-current={p.id === studio.working.id ? 'true' : undefined}
              onClick={() => studio.choose(p)}
              className={`w-full rounded-lg border px-2 py-1.5 text-left ${p.id === studio.working.id ? 'border-amber-500 bg-amber-500/10' : 'border-zinc-800'}`}
            >
              <span className="block break-words text-sm font-semibold text-zinc-100">{p.name}</span>
              <span className="block text-[10px] text-zinc-500">{p.platform}</span>
              <span className="line-clamp-2 block text-[11px] text-zinc-400">{p.description}</span>
              {p.id === studio.activeId && (
                <span className="mt-1 flex items-center gap-1 text-[10px] font-bold text-emerald-300">
                  <Check className="h-3 w-3" aria-hidden="true" />
                  Active Default
                </span>
              )}
            </button>
          </li>
        ))}
      </ul>
    </aside>
  );
}
