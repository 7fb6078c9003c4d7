// The row above the zone bar: the grid-view switch, the tool buttons, the
// articulation switch, "Regenerate Articulations" and note repeat.
import { RefreshCw } from 'lucide-react';
import type { GridView } from '../../kitSession/session';
import { noteRepeatRates } from '../../padEngine';
import type { Audition } from './useAudition';

export interface KitToolbarProps {
  gridView: GridView;
  setGridView: (view: GridView) => void;
  showClipButton: boolean;
  articulations: boolean;
  onOpenDuplicates: () => void;
  onOpenTransient: () => void;
  audition: Audition;
}

const viewButton = (on: boolean) => `rounded-lg border px-3 py-1.5 ${on ? 'border-amber-500 bg-amber-500/10' : 'border-zinc-700'}`;

export function KitToolbar({ gridView, setGridView, showClipButton, articulations, onOpenDuplicates, onOpenTransient, audition }: KitToolbarProps) {
  return (
    <div className="flex flex-wrap items-center gap-2 text-sm">
      {(
        [
          ['mpce_16', ' 16 MPCe Pads (4 Quadrants)'],
          ['matrix_8x8', ' 8×8 64-Zone Matrix'],
        ] as const
      ).map(([view, label]) => (
        <button key={view} type="button" aria-pressed={gridView === view} onClick={() => setGridView(view)} className={viewButton(gridView === view)}>
          {label}
        </button>
      ))}
      {showClipButton && (
        <button
          type="button"
          aria-pressed={gridView === 'clip_matrix'}
          onClick={() => setGridView('clip_matrix')}
          className={viewButton(gridView === 'clip_matrix')}
        >
          {' Clip Matrix & Follow Actions'}
        </button>
      )}
      <span className="mx-1 h-5 w-px bg-zinc-700" aria-hidden="true" />
      <button
        type="button"
        title="Scan kit for duplicates and offer solutions to tweak them into new vibes"
        onClick={onOpenDuplicates}
        className="rounded-lg border border-zinc-700 px-3 py-1.5"
      >
        {' Audit Duplicates & Re-Vibe'}
      </button>
      <button
        type="button"
        title="Extract single-shot transient from any drum loop or breakbeat and auto-tune to kit key"
        onClick={onOpenTransient}
        className="rounded-lg border border-zinc-700 px-3 py-1.5"
      >
        {' Extract Transient from Loop'}
      </button>
      <button
        type="button"
        role="switch"
        aria-checked={articulations}
        title={
          articulations
            ? 'Articulations are currently ON (pitch/filter dynamics active). Click to turn OFF.'
            : 'Articulations are currently OFF (pure raw audio). Click to turn ON.'
        }
        onClick={() => audition.setArticulations(!articulations)}
        className="rounded-lg border border-zinc-700 px-3 py-1.5"
      >
        {`Articulations: ${articulations ? 'ON' : 'OFF'}`}
      </button>
      <button
        type="button"
        title={
          articulations ? 'Re-roll a musically-sensible articulation for every pad and quadrant' : 'Turn articulations ON and regenerate variations'
        }
        onClick={audition.regenerateArticulations}
        className="flex items-center gap-1 rounded-lg border border-zinc-700 px-3 py-1.5"
      >
        <RefreshCw className="h-3.5 w-3.5" aria-hidden="true" />
        {' Regenerate Articulations'}
      </button>
      <label className="flex items-center gap-1">
        <span className="text-zinc-400">Note repeat</span>
        <select
          value={audition.repeatIndex}
          onChange={(e) => audition.setRepeatIndex(Number(e.target.value))}
          className="rounded border border-zinc-700 bg-zinc-900 px-2 py-1"
        >
          {noteRepeatRates.map((r, i) => (
            <option key={r.label} value={i}>
              {r.label}
            </option>
          ))}
        </select>
      </label>
      {audition.repeatIndex !== 0 && (
        <label className="flex items-center gap-1">
          <span className="text-zinc-400">BPM</span>
          <input
            type="number"
            min={40}
            max={200}
            value={audition.repeatBpmText}
            onChange={(e) => audition.setRepeatBpmText(e.target.value)}
            className="w-16 rounded border border-zinc-700 bg-zinc-900 px-2 py-1"
          />
        </label>
      )}
    </div>
  );
}
