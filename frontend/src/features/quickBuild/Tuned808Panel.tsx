// The tuned 808 keygroup export under the pads, for an 808 or bass pad.
import { Loader2 } from 'lucide-react';
import { midiOfNote, rootNoteOptions } from './model';
import type { QuickBuild } from './useQuickBuild';

export function Tuned808Panel({ qb }: { qb: QuickBuild }) {
  const options = rootNoteOptions(midiOfNote(qb.pads[qb.selectedPad]?.root_note));
  return (
    <section className="rounded-lg border border-violet-700 p-3 text-xs" aria-label="Tuned 808">
      <div className="flex items-center justify-between">
        <h4 className="font-semibold text-zinc-100">Tuned 808 Keygroup Instrument Builder (.xpm)</h4>
        <span className="rounded bg-violet-900 px-2 py-0.5 text-[10px]">128-Key Chromatic Pitch-Mapped</span>
      </div>
      <p className="mt-1 text-zinc-400">
        Transform this 808 into an MPC Keygroup program with continuous chromatic key tracking (Notes 0..127) and
        authentic legato glide for sliding 808 basslines.
      </p>
      <div className="mt-2 flex flex-wrap items-center gap-3">
        <label>
          Root Note:{' '}
          <select value={qb.rootNote} onChange={(e) => qb.setRootNote(Number(e.target.value))} className="bg-zinc-900">
            {options.map((n) => (
              <option key={n.value} value={n.value}>
                {n.label}
              </option>
            ))}
          </select>
        </label>
        <label>
          Glide Time:{' '}
          <input
            type="range"
            min={10}
            max={200}
            step={1}
            value={qb.glideMs}
            onChange={(e) => qb.setGlideMs(Number(e.target.value))}
          />{' '}
          <span>{qb.glideMs}ms</span>
        </label>
        <button
          type="button"
          disabled={qb.exporting808}
          onClick={() => void qb.export808()}
          className="flex items-center gap-1 rounded bg-violet-600 px-3 py-1 text-white disabled:opacity-50"
        >
          {qb.exporting808 && <Loader2 size={12} className="animate-spin" />}
          Export as Tuned 808 Keygroup
        </button>
      </div>
      {qb.result808 && (
        <p className="mt-2 rounded bg-emerald-900/40 p-2 text-emerald-300" role="status">
          {qb.result808}
        </p>
      )}
      {qb.result808 && qb.root808 && <p className="mt-1 text-zinc-300">{qb.root808}</p>}
    </section>
  );
}
