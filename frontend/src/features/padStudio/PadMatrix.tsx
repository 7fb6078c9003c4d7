// The 16 pad cards, pad 1 at the bottom left, with the proximity macros.
// A card dragged onto another swaps the two pads.
import { CELL_POSITIONS, cellLabel, MATRIX_ROWS, macro808NextToKick, macroClassicMpc, macroClusterHats, swapPads, triggerTag } from './edits';
import type { PadLayoutStudioState } from './usePadLayoutStudio';
import { defaultMuteGroup, slotLayers, type PadSlotDefinition } from '../../padPresets/presets';
import { chokeTint, familyTint } from './tint';

function ChokeBadge({ slot }: { slot: PadSlotDefinition }) {
  const group = defaultMuteGroup(slot);
  if (group <= 0) return null;
  return (
    <span title={`MPC Choke Group ${group}`} className={`rounded px-1 text-[9px] font-bold text-black ${chokeTint(group)}`}>
      {`M${group}`}
    </span>
  );
}

function PadCard({ studio, index }: { studio: PadLayoutStudioState; index: number }) {
  const slot = studio.working.slots[index];
  if (!slot) return <div />;
  const layers = slotLayers(slot);
  const active = layers.filter((l) => l.active);
  const p = index + 1;
  const selected = studio.pad === index;
  const drag = {
    draggable: true,
    onDragStart: (e: React.DragEvent) => {
      e.dataTransfer.setData('text/plain', String(index));
      studio.setDragPad(index);
    },
    onDragOver: (e: React.DragEvent) => {
      e.preventDefault();
      if (studio.overPad !== index) studio.setOverPad(index);
    },
    onDragLeave: () => studio.overPad === index && studio.setOverPad(null),
    onDragEnd: () => {
      studio.setDragPad(null);
      studio.setOverPad(null);
    },
    onDrop: (e: React.DragEvent) => {
      e.preventDefault();
      const from = studio.dragPad ?? Number(e.dataTransfer.getData('text/plain'));
      studio.setDragPad(null);
      studio.setOverPad(null);
      if (Number.isInteger(from)) studio.apply((w, now) => swapPads(w, from, index, now));
    },
  };
  const frame = `rounded-xl border p-2 text-xs ${selected ? 'border-amber-400' : 'border-zinc-700'} ${studio.overPad === index && studio.dragPad !== index ? 'bg-amber-500/20' : 'bg-zinc-900'} ${studio.dragPad === index ? 'opacity-40' : ''}`;

  if (studio.view === '16-pad')
    return (
      <div {...drag} data-testid={`pad-card-${p}`} className={frame}>
        <button type="button" onClick={() => (studio.setPad(index), studio.setCell(0))} className="w-full space-y-1 text-left">
          <span className="flex items-center gap-1 font-bold text-zinc-100">
            {`Pad ${p}`} <ChokeBadge slot={slot} /> <span className="ml-auto text-zinc-500">{`#${slot.gm_note}`}</span>
          </span>
          <span className="block break-words text-zinc-200">{slot.role}</span>
          <span className="block text-zinc-500">{slot.category}</span>
          <span className="block text-zinc-500">{`${active.length}/4 L`}</span>
        </button>
      </div>
    );

  return (
    <div {...drag} data-testid={`pad-card-${p}`} className={frame}>
      <button type="button" onClick={() => studio.setPad(index)} className="flex w-full items-center gap-1 text-left font-bold text-zinc-100">
        {`P${p}`} <span className="text-zinc-500">{`#${slot.gm_note}`}</span> <ChokeBadge slot={slot} />
        <span className="ml-auto rounded bg-zinc-800 px-1 text-[9px]">{triggerTag(slot)}</span>
      </button>
      <div className="my-1 grid grid-cols-2 gap-1">
        {layers.map((layer, c) => {
          const head = `Pad ${p} Rectangle L${c + 1} (${CELL_POSITIONS[c].short}): `;
          return (
            <button
              key={c}
              type="button"
              title={layer.active ? `${head}${layer.role} [${layer.category}]` : `${head}Empty (Click to assign any instrument)`}
              onClick={() => {
                studio.setPad(index);
                studio.setCell(c);
              }}
              className={`min-w-0 rounded border px-1 py-0.5 text-left text-[10px] leading-tight ${selected && studio.cell === c ? 'border-amber-400' : 'border-zinc-800'} ${layer.active ? 'text-zinc-100' : 'text-zinc-600'}`}
            >
              {/* The cell number above, the label on a line of its own: a
                  narrow card wraps the label at its spaces, never cuts it. */}
              <span className="flex items-center gap-1 text-zinc-500">
                {`L${c + 1}`}
                <i className={`h-1.5 w-1.5 shrink-0 rounded-full ${familyTint(layer.category, layer.active)}`} aria-hidden="true" />
              </span>
              <span className="block break-words">{cellLabel(layer)}</span>
            </button>
          );
        })}
      </div>
      <button
        type="button"
        title={active.map((l) => l.category).join(' + ')}
        onClick={() => studio.setPad(index)}
        className="flex w-full items-start gap-1 text-left text-[10px] text-zinc-400"
      >
        <span className="min-w-0 break-words">{active.length > 0 ? active.map(cellLabel).join(' · ') : slot.role}</span>
        <span className="ml-auto">{`${active.length}/4`}</span>
      </button>
    </div>
  );
}

export function PadMatrix({ studio }: { studio: PadLayoutStudioState }) {
  const macro = 'rounded-full border border-amber-500/50 px-2 py-0.5 text-[11px] text-amber-200';
  return (
    <section className="min-w-0 flex-1 space-y-2 overflow-y-auto p-3" aria-label="Pad matrix">
      <div className="flex flex-wrap items-center gap-2">
        <h3 className="text-sm font-bold text-zinc-100">16-Pad Topography Matrix</h3>
        <span className="rounded bg-zinc-800 px-2 py-0.5 text-[10px] text-zinc-300">
          {studio.view === '64-cell' ? '64 Quadrant Cells (4 Rectangles Per Pad)' : '16-Pad Standard'}
        </span>
        <span className="text-[11px] text-zinc-500">Drag &amp; Drop pads to swap · Click any rectangle to edit</span>
      </div>
      <div className="flex flex-wrap items-center gap-2 text-[11px] text-zinc-400">
        Proximity Macros:
        <button type="button" title="Puts 808 on Pad 2 right next to Pad 1 Kick for rapid finger drumming" onClick={() => studio.apply(macro808NextToKick)} className={macro}>
          ⚡ 808 Next to Kick (P1 Kick + P2 808)
        </button>
        <button type="button" title="Clusters Closed Hat, Open Hat, Shaker, and Conga in Row 2 (Pads 5-8)" onClick={() => studio.apply(macroClusterHats)} className={macro}>
          ⚡ Cluster Hats &amp; Shakers (P5-P8)
        </button>
        <button type="button" title="Standard MPC layout: P1 Kick, P2 Snare, P3 Clap, P4 808" onClick={() => studio.apply(macroClassicMpc)} className={macro}>
          Classic MPC (P1-P4)
        </button>
      </div>
      <div className="grid grid-cols-4 gap-2">
        {MATRIX_ROWS.flat().map((index) => (
          <PadCard key={index} studio={studio} index={index} />
        ))}
      </div>
    </section>
  );
}
