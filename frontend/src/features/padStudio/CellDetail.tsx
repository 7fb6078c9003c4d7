// The selected pad and cell: the cell's instrument, words, state and velocity
// range, and the pad's trigger mode, choke group, swaps and layer helpers.
import {
  assignCell,
  autoRoundRobin,
  autoSplit,
  CELL_POSITIONS,
  CHOKE_CHOICES,
  chokeLabel,
  CLEARED_CELL,
  editCell,
  endSlider,
  oneClickInstruments,
  setPadField,
  startSlider,
  swapPads,
  TRIGGER_MODES,
  type CellChange,
} from './edits';
import type { PadLayoutStudioState } from './usePadLayoutStudio';
import { defaultMuteGroup, slotLayers } from '../../padPresets/presets';

const small = (on = false) => `rounded px-2 py-1 text-[11px] ${on ? 'bg-amber-500 text-black font-semibold' : 'border border-zinc-700 text-zinc-300'}`;

export function CellDetail({ studio }: { studio: PadLayoutStudioState }) {
  const { pad, cell, working } = studio;
  const slot = working.slots[pad];
  const layers = slot ? slotLayers(slot) : [];
  const layer = layers[cell];
  if (!slot || !layer) return null;
  const p = pad + 1;
  const l = cell + 1;
  const change = (c: CellChange, text?: string, clearAfterMs?: number) => {
    studio.edit((w, now) => editCell(w, pad, cell, c, now));
    if (text) studio.setMessage({ status: 'success', text }, clearAfterMs);
  };
  const group = defaultMuteGroup(slot);
  const mode = slot.play_mode || 'simultaneous';
  return (
    <aside className="w-72 shrink-0 space-y-3 overflow-y-auto border-l border-zinc-800 p-3 text-xs text-zinc-300" aria-label="Cell detail">
      <div>
        <p className="flex items-center text-sm font-bold text-zinc-100">
          {`Pad ${p} · Cell L${l}`} <span className="ml-auto text-zinc-400">{`MIDI #${slot.gm_note}`}</span>
        </p>
        <p className="text-[10px] text-zinc-500">MPC OS 3.10 Architecture: 4 independent layers per pad, zero restrictions.</p>
      </div>
      <div className="space-y-1">
        <p className="font-semibold text-zinc-200">
          {`Rectangle Cell L${l} Studio`} <span className="text-zinc-500">{CELL_POSITIONS[cell].name}</span>
        </p>
        <div className="grid grid-cols-2 gap-1">
          {layers.map((x, i) => (
            <button key={i} type="button" aria-pressed={i === cell} onClick={() => studio.setCell(i)} className={small(i === cell)}>
              {`L${i + 1}`} <span className="block break-words">{x.active ? x.category : 'Empty'}</span>
              <span className="block text-[9px]">{CELL_POSITIONS[i].selector}</span>
            </button>
          ))}
        </div>
      </div>
      <div className="space-y-1">
        <p>{`1-Click Assign to Rectangle L${l}:`}</p>
        <div className="grid grid-cols-3 gap-1">
          {oneClickInstruments.map((entry) => (
            <button
              key={entry.id}
              type="button"
              aria-pressed={layer.category === entry.id}
              onClick={() => change(assignCell(entry.id), `✓ Assigned ${entry.id} to Pad ${p} → Cell L${l}!`)}
              className={`${small()} ${layer.category === entry.id ? 'ring-2 ring-amber-400' : ''}`}
            >
              {entry.label}
            </button>
          ))}
        </div>
      </div>
      <label className="block space-y-1">
        <span>Rectangle Role / Name:</span>
        <input value={layer.role} onChange={(e) => change({ role: e.target.value })} className="w-full rounded border border-zinc-700 bg-zinc-950 px-2 py-1 text-zinc-100" />
      </label>
      <label className="block space-y-1">
        <span>Sample Match Keywords:</span>
        <input
          value={layer.keyword_hint}
          placeholder="e.g. 808, sub, shaker, vocal..."
          onChange={(e) => change({ keyword_hint: e.target.value })}
          className="w-full rounded border border-zinc-700 bg-zinc-950 px-2 py-1 text-zinc-100"
        />
      </label>
      <div className="flex gap-2">
        <button type="button" onClick={() => change({ active: !layer.active })} className={small(layer.active)}>
          {layer.active ? '● Active Cell' : '○ Muted Cell'}
        </button>
        <button type="button" title="Clears this rectangle cell back to Empty" onClick={() => change(CLEARED_CELL, `Cleared Pad ${p} Cell L${l} to Empty.`)} className={small()}>
          Clear to Empty
        </button>
      </div>
      <div className="space-y-1">
        <p data-testid="velocity-range">{`Velocity Range: ${layer.vel_start}–${layer.vel_end}`}</p>
        <div className="flex gap-1">
          <button type="button" onClick={() => change({ vel_start: 0, vel_end: 127 })} className={small()}>
            0-127
          </button>
          <button type="button" onClick={() => change({ vel_start: 0, vel_end: 63 })} className={small()}>
            Soft
          </button>
          <button type="button" onClick={() => change({ vel_start: 64, vel_end: 127 })} className={small()}>
            Hard
          </button>
        </div>
        <input type="range" min={0} max={127} aria-label="Velocity start" value={layer.vel_start} onChange={(e) => change(startSlider(layer, Number(e.target.value)))} className="w-full" />
        <input type="range" min={0} max={127} aria-label="Velocity end" value={layer.vel_end} onChange={(e) => change(endSlider(layer, Number(e.target.value)))} className="w-full" />
      </div>
      <div className="space-y-1">
        <p>{`Pad ${p} Hardware Trigger Mode:`}</p>
        <div className="flex gap-1">
          {TRIGGER_MODES.map((t) => (
            <button key={t.mode} type="button" title={t.title} aria-pressed={mode === t.mode} onClick={() => studio.edit((w, now) => setPadField(w, pad, { play_mode: t.mode }, now))} className={small(mode === t.mode)}>
              {t.label}
            </button>
          ))}
        </div>
      </div>
      <div className="space-y-1">
        <p>
          MPC Choke Group <span className="font-semibold text-zinc-100" data-testid="choke-value">{group === 0 ? 'Off (Poly)' : `Group ${group}`}</span>
        </p>
        <div className="flex gap-1">
          {CHOKE_CHOICES.map((c) => (
            <button
              key={c.group}
              type="button"
              title={`${c.label}: ${c.description}`}
              aria-pressed={group === c.group}
              onClick={() => {
                studio.edit((w, now) => setPadField(w, pad, { mute_group: c.group }, now));
                studio.setMessage({ status: 'success', text: `Pad ${p} set to ${chokeLabel(c.group)}` });
              }}
              className={small(group === c.group)}
            >
              {c.label}
            </button>
          ))}
        </div>
      </div>
      <button
        type="button"
        title="Generate 4 organic micro-variations for Standalone MPC Live 3 cycle playback without robotic machine-gunning"
        onClick={() => {
          studio.edit((w, now) => autoRoundRobin(w, pad, now));
          studio.setMessage({ status: 'success', text: `⚡ Configured Pad ${p} with 4-Layer Round-Robin Cycle for Standalone MPC Live 3!` });
        }}
        className={`${small()} w-full`}
      >
        ⚡ Auto Round-Robin 4-Layer <span className="text-amber-300">Cycle</span>
      </button>
      <div className="space-y-1">
        <p className="font-semibold text-zinc-200">
          {`Swap Entire Pad ${p}`} <span className="text-amber-300">1-Click Swap</span>
        </p>
        <p className="text-[10px] text-zinc-500">{`Swap all sounds and settings on Pad ${p} with another pad:`}</p>
        <div className="grid grid-cols-5 gap-1">
          {working.slots.map((other, i) =>
            i === pad ? null : (
              <button
                key={i}
                type="button"
                title={`Swap Pad ${p} with Pad ${i + 1} (${other.category})`}
                onClick={() => studio.apply((w, now) => swapPads(w, pad, i, now))}
                className="rounded border border-zinc-700 px-1 py-0.5 text-[10px]"
              >
                {`P${i + 1}`}
                <span className="block break-words text-[9px] text-zinc-500">{other.category}</span>
              </button>
            ),
          )}
        </div>
      </div>
      <button
        type="button"
        onClick={() => {
          studio.edit((w, now) => autoSplit(w, pad, now));
          studio.setMessage({ status: 'success', text: `Auto-split velocities (0-31, 32-63, 64-95, 96-127) on Pad ${p}!` }, 3000);
        }}
        className={`${small()} w-full`}
      >
        ⚡ Auto-Split 4 Velocities <span className="text-amber-300">0-127</span>
      </button>
    </aside>
  );
}
