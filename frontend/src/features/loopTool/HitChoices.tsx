// Steps 2 to 4 of the loop tool: the hit target, the slice grid of manual
// mode, the key tuner with the result's tiles, and the destination pad.
import { DESTINATION_PADS, padLabel, PITCHES, shiftTile, TARGETS, withHz } from './model';
import type { LoopTool } from './useLoopTool';

const chosen = (on: boolean) => (on ? 'border-amber-400 bg-amber-500/15' : 'border-zinc-800 bg-zinc-900');

export function TargetCards({ tool }: { tool: LoopTool }) {
  return (
    <section className="space-y-2">
      <h3 className="text-sm font-semibold">2. Transient Target Single-Out</h3>
      <div className="grid grid-cols-2 gap-2 sm:grid-cols-5">
        {TARGETS.map((t) => (
          <button
            key={t.id}
            type="button"
            aria-pressed={tool.target === t.id}
            onClick={() => tool.chooseTarget(t.id)}
            className={`rounded-xl border p-3 text-left ${chosen(tool.target === t.id)}`}
          >
            <span className="text-lg" aria-hidden="true">
              {t.symbol}
            </span>
            <span className="block text-sm font-semibold">{t.label}</span>
            <span className="block text-[11px] text-zinc-400">
              {t.id === 'manual' ? `${tool.hits.length} detected hits` : t.subtitle}
            </span>
          </button>
        ))}
      </div>
    </section>
  );
}

export function SliceGrid({ tool }: { tool: LoopTool }) {
  return (
    <section className="space-y-2 rounded-xl border border-zinc-800 p-3">
      <div className="flex items-baseline justify-between">
        <h4 className="text-sm font-semibold">Select Detected Transient Slice ({tool.hits.length} Found)</h4>
        <span className="text-[11px] text-zinc-400">Click any slice to audition &amp; extract</span>
      </div>
      <div className="grid grid-cols-4 gap-2 sm:grid-cols-8">
        {tool.hits.map((h) => (
          <button
            key={h.slice_index}
            type="button"
            aria-pressed={tool.slice === h.slice_index}
            onClick={() => tool.chooseSlice(h.slice_index)}
            className={`rounded-lg border p-2 text-left text-xs ${chosen(tool.slice === h.slice_index)}`}
          >
            <span className="block font-semibold">Slice {h.slice_index + 1}</span>
            <span className="rounded bg-zinc-800 px-1 text-[10px]">{h.detected_type}</span>
            <span className="block text-zinc-400">{Math.round(h.duration_sec * 1000)}ms</span>
            <span className="block text-zinc-400">{h.detected_note}</span>
          </button>
        ))}
      </div>
    </section>
  );
}

function Tile({ label, value }: { label: string; value: string }) {
  return (
    <div className="rounded-lg border border-zinc-800 bg-zinc-900 p-2">
      <p className="text-[10px] uppercase text-zinc-500">{label}</p>
      <p className="text-sm font-semibold">{value}</p>
    </div>
  );
}

export function KeyTuner({ tool }: { tool: LoopTool }) {
  const r = tool.result;
  return (
    <section className="space-y-2">
      <h3 className="text-sm font-semibold">3. Zero-Phase Key Auto-Tuner</h3>
      <p className="text-xs text-zinc-400">
        Calculates fundamental pitch (f₀) and locks harmonic frequency to match your project root key
      </p>
      <label className="flex items-center gap-2 text-sm">
        <input type="checkbox" checked={tool.autoTune} onChange={tool.toggleAutoTune} />
        Auto-Tune Enabled (Default)
      </label>
      <div className="flex flex-wrap items-center gap-1">
        <span className="mr-1 text-xs text-zinc-400">Target Root Key:</span>
        {PITCHES.map((p) => (
          <button
            key={p}
            type="button"
            aria-pressed={tool.rootKey === p}
            onClick={() => tool.chooseKey(p)}
            className={`min-w-9 rounded border px-2 py-1 text-xs ${chosen(tool.rootKey === p)}`}
          >
            {p}
          </button>
        ))}
      </div>
      {r && (
        <div data-testid="tuning-tiles" className="grid grid-cols-2 gap-2 sm:grid-cols-4">
          <Tile label="Detected Note" value={withHz(r.detected_note, r.detected_pitch_hz)} />
          <Tile label="Shift Applied" value={shiftTile(r.semitones_shifted)} />
          <Tile label="Tuned Note" value={withHz(r.tuned_note, r.tuned_pitch_hz)} />
          <Tile label="Length" value={`${Math.round(r.duration_sec * 1000)} ms`} />
          {r.tuning_note && <p className="col-span-2 text-xs text-zinc-400 sm:col-span-4">{r.tuning_note}</p>}
        </div>
      )}
    </section>
  );
}

export function DestinationPads({ tool }: { tool: LoopTool }) {
  return (
    <section className="space-y-2">
      <h3 className="text-sm font-semibold">4. Destination MPC Pad</h3>
      <div className="grid grid-cols-4 gap-2 sm:grid-cols-8">
        {DESTINATION_PADS.map((label, i) => (
          <button
            key={label}
            type="button"
            aria-pressed={tool.pad === i}
            title={padLabel(i)}
            onClick={() => tool.setPad(i)}
            className={`rounded-lg border p-2 text-left text-xs ${chosen(tool.pad === i)}`}
          >
            <span className="block font-semibold">Pad {i + 1}</span>
            <span className="block truncate text-[10px] text-zinc-400">{label}</span>
          </button>
        ))}
      </div>
    </section>
  );
}
