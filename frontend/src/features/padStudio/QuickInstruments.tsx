// The instrument palette: one click puts an instrument on the selected cell,
// or on all four cells of the selected pad.
import { assignCell, CELL_POSITIONS, editCell, instrumentPalette, setPadInstrument } from './edits';
import type { PadLayoutStudioState } from './usePadLayoutStudio';
import { slotLayers } from '../../padPresets/presets';
import { familyTint } from './tint';

export function QuickInstruments({ studio }: { studio: PadLayoutStudioState }) {
  const { pad, cell, assignMode } = studio;
  const slot = studio.working.slots[pad];
  const layer = slot ? slotLayers(slot)[cell] : undefined;
  const p = pad + 1;
  const l = cell + 1;
  const pick = (id: string) => {
    if (assignMode === 'layer') {
      studio.edit((w, now) => editCell(w, pad, cell, assignCell(id), now));
      studio.setMessage({ status: 'success', text: `✓ Assigned ${id} to Pad ${p} → Cell L${l}!` });
    } else {
      studio.edit((w, now) => setPadInstrument(w, pad, id, now));
      studio.setMessage({ status: 'success', text: `✓ Set entire Pad ${p} (all 4 cells) to ${id}!` });
    }
  };
  return (
    <aside className="w-40 shrink-0 space-y-2 overflow-y-auto border-r border-zinc-800 p-3" aria-label="Quick Instruments">
      <p className="flex items-center gap-2 text-xs font-bold text-zinc-200">
        Quick Instruments <span className="rounded bg-zinc-800 px-1 text-[9px] text-amber-300">NO BOUNDS</span>
      </p>
      <p className="text-[11px] text-zinc-400">{`Target: P${p} → Cell L${l} (${CELL_POSITIONS[cell].name})`}</p>
      <div className="flex gap-1">
        <button
          type="button"
          title="Assign directly to the selected rectangle cell (L1, L2, L3, or L4) with zero restrictions"
          aria-pressed={assignMode === 'layer'}
          onClick={() => studio.setAssignMode('layer')}
          className={`flex-1 rounded px-1 py-1 text-[10px] ${assignMode === 'layer' ? 'bg-amber-500 text-black' : 'border border-zinc-700'}`}
        >
          {`Cell L${l}`}
        </button>
        <button
          type="button"
          title="Sets all 4 cells in the pad to this instrument"
          aria-pressed={assignMode === 'entire-pad'}
          onClick={() => studio.setAssignMode('entire-pad')}
          className={`flex-1 rounded px-1 py-1 text-[10px] ${assignMode === 'entire-pad' ? 'bg-amber-500 text-black' : 'border border-zinc-700'}`}
        >
          {`All 4 in P${p}`}
        </button>
      </div>
      <ul className="space-y-1">
        {instrumentPalette.map((entry) => {
          const marked = assignMode === 'layer' ? !!layer?.active && layer.category === entry.id : slot?.category === entry.id;
          return (
            <li key={entry.id}>
              <button
                type="button"
                aria-pressed={marked}
                title={
                  assignMode === 'layer'
                    ? `Click to assign ${entry.label} directly to Rectangle L${l} on Pad ${p}`
                    : `Click to set all 4 cells on Pad ${p} to ${entry.label}`
                }
                onClick={() => pick(entry.id)}
                className={`flex w-full items-center gap-2 rounded px-2 py-1 text-left text-xs ${marked ? 'bg-zinc-700 text-white' : 'text-zinc-300'}`}
              >
                <i className={`h-2 w-2 rounded-full ${familyTint(entry.id)}`} aria-hidden="true" />
                {entry.label.split(' ')[0]}
              </button>
            </li>
          );
        })}
      </ul>
    </aside>
  );
}
