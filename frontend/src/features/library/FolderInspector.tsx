// The full-window dialog over one registered folder: its checkpoint, key and
// category radars, and the filterable table of its sounds with audition.
import { Loader2, Play, RotateCw, Square, X } from 'lucide-react';
import {
  categoryColour,
  fileNameOf,
  formatCount,
  formatEngineTimeOfDay,
  formatLength,
  formatText,
  PITCH_NAMES,
  type SampleInfo,
  type SoundType,
  tempoText,
} from './model';
import { useAudition } from '../../engine/useAudition';
import { useFolderInspector } from './useFolderInspector';
import { BUTTON } from './LibraryParts';
import { WholeWords } from '../../ui/WholeWords';

export interface FolderInspectorProps {
  isOpen: boolean;
  onClose: () => void;
  folderPath: string;
  apiBaseUrl: string;
  onResumed?: () => void;
}

const TYPES: [SoundType, string][] = [
  ['all', 'All Sounds'],
  ['one_shot', 'One-Shots'],
  ['loop', 'Loops'],
];

export function FolderInspector(props: FolderInspectorProps) {
  const f = useFolderInspector(props.apiBaseUrl, props.folderPath, props.isOpen, props.onResumed);
  const audition = useAudition(props.apiBaseUrl);
  if (!props.isOpen) return null;
  const close = () => {
    audition.stop();
    props.onClose();
  };
  const { totals } = f;
  const lastFile = f.info?.checkpoint_last_file;

  return (
    <div
      role="dialog"
      aria-modal="true"
      aria-label="Folder Acoustic Inspector & Checkpoint Vault"
      className="fixed inset-0 z-50 flex flex-col bg-black/70 p-6 backdrop-blur-sm"
    >
      <div className="flex min-h-0 flex-1 flex-col rounded-2xl border border-zinc-800 bg-[#0f1117] p-5">
        <header className="flex flex-wrap items-center gap-3">
          <h2 className="text-lg font-bold">Folder Acoustic Inspector & Checkpoint Vault</h2>
          <span
            data-testid="inspector-badge"
            className={`rounded px-2 py-0.5 text-xs ${totals.complete ? 'bg-emerald-500/15 text-emerald-300' : 'bg-amber-500/15 text-amber-300'}`}
          >
            {totals.complete ? 'Scan Complete (100% Marked)' : `Checkpoint: ${totals.done}/${totals.total}`}
          </span>
          <span className="truncate font-mono text-xs text-zinc-400" title={props.folderPath}>
            {props.folderPath}
          </span>
          <button type="button" className={`${BUTTON} ml-auto text-sm`} disabled={totals.complete || f.resuming} onClick={() => void f.resume()}>
            <RotateCw className={`mr-1 inline h-4 w-4 ${f.resuming ? 'animate-spin' : ''}`} />
            {totals.complete ? 'Re-Verify Checkpoint' : 'Resume Scan'}
          </button>
          <button type="button" aria-label="Close" className={BUTTON} onClick={close}>
            <X className="h-4 w-4" />
          </button>
        </header>

        <div className="mt-3 flex flex-wrap items-center gap-2 text-xs">
          <span>Checkpoint State:</span>
          <div className="h-2 w-40 rounded bg-zinc-800">
            <div className={`h-2 rounded ${totals.complete ? 'bg-emerald-500' : 'animate-pulse bg-sky-500'}`} style={{ width: `${totals.percent}%` }} />
          </div>
          <span>{totals.percent}%</span>
          <span data-testid="inspector-files">
            ({formatCount(totals.done)} / {formatCount(totals.total)} files)
          </span>
          <span className="ml-auto text-zinc-400">
            {lastFile && (
              <>
                Last File: <span title={lastFile}>{fileNameOf(lastFile)}</span>{' '}
              </>
            )}
            Scanned: {formatEngineTimeOfDay(f.info?.last_scanned_at)}
          </span>
        </div>

        {f.statusLine && (
          <p className="mt-2 flex items-center gap-2 font-mono text-xs text-sky-300" data-testid="inspector-status">
            {f.statusLine}
            <button type="button" aria-label="Clear message" onClick={f.clearStatus}>
              <X className="h-3 w-3" />
            </button>
          </p>
        )}

        <div className="mt-3 grid gap-3 md:grid-cols-2">
          <section className="rounded-xl border border-zinc-800 p-3">
            <h3 className="text-sm font-semibold">Musical Key Radar (Chromatic Scale)</h3>
            <div className="mt-2 grid grid-cols-6 gap-1">
              {PITCH_NAMES.map((k) => {
                const n = f.keys[k] ?? 0;
                return (
                  <button
                    key={k}
                    type="button"
                    aria-pressed={f.key === k}
                    data-testid={`key-${k}`}
                    onClick={() => f.toggleKey(k)}
                    className={`rounded border px-1 py-1 text-xs ${f.key === k ? 'border-sky-400 bg-sky-500/20' : 'border-zinc-700'} ${n === 0 ? 'opacity-40' : ''}`}
                  >
                    {k} <span className="text-zinc-400">{formatCount(n)}</span>
                  </button>
                );
              })}
            </div>
            {f.key !== null && (
              <button type="button" className="mt-2 text-xs text-sky-300" onClick={() => f.toggleKey(f.key!)}>
                Reset Key Filter
              </button>
            )}
          </section>
          <section className="rounded-xl border border-zinc-800 p-3">
            <h3 className="text-sm font-semibold">Category Breakdown & Filter</h3>
            <div className="mt-2 flex flex-wrap gap-1">
              {Object.entries(f.categories).map(([c, n]) => (
                <button
                  key={c}
                  type="button"
                  aria-pressed={f.category === c}
                  onClick={() => f.toggleCategory(c)}
                  className={`rounded-full border px-2 py-0.5 text-xs ${categoryColour(c)} ${f.category === c ? 'ring-1 ring-white' : ''}`}
                >
                  {c} {formatCount(n)}
                </button>
              ))}
            </div>
            {f.category !== null && (
              <button type="button" className="mt-2 text-xs text-sky-300" onClick={() => f.toggleCategory(f.category!)}>
                Reset Category
              </button>
            )}
          </section>
        </div>

        <div className="mt-3 flex flex-wrap items-center gap-2 text-xs">
          <input
            aria-label="Search sounds"
            className="w-72 rounded-lg border border-zinc-700 bg-zinc-950 px-3 py-1.5"
            placeholder="Search sample name, key, tag, or envelope..."
            value={f.search}
            onChange={(e) => f.setSearch(e.target.value)}
          />
          {f.search !== '' && (
            <button type="button" aria-label="Clear search" onClick={() => f.setSearch('')}>
              <X className="h-3 w-3" />
            </button>
          )}
          {TYPES.map(([id, label]) => (
            <button
              key={id}
              type="button"
              aria-pressed={f.type === id}
              onClick={() => f.setType(id)}
              className={`rounded px-2 py-1 ${f.type === id ? 'bg-zinc-700' : 'bg-zinc-900'}`}
            >
              {label}
            </button>
          ))}
          {f.filtered && (
            <button type="button" className="text-sky-300" onClick={f.clearFilters}>
              Clear All Filters
            </button>
          )}
          <span className="ml-auto text-zinc-400" data-testid="inspector-showing">
            Showing {formatCount(f.shown.length)} of {formatCount(f.samples.length)}
          </span>
        </div>

        <div className="mt-3 min-h-0 flex-1 overflow-auto">
          {f.loading ? (
            <p className="flex items-center gap-2 py-10 text-sm text-zinc-400">
              <Loader2 className="h-4 w-4 animate-spin" /> Reading sample acoustic markers from vault...
            </p>
          ) : f.shown.length === 0 ? (
            <div className="py-10 text-center text-sm text-zinc-400">
              <p>No samples match your active filters</p>
              <p className="text-xs">Try clearing your key or category filter above.</p>
            </div>
          ) : (
            <SoundTable samples={f.shown} playing={audition.playing} onPlay={audition.toggle} />
          )}
        </div>

        <footer className="mt-3 flex items-center justify-between text-xs text-zinc-500">
          <span>Checkpoints & Markers synced to SQLite database for instant retrieval</span>
          <button type="button" className={`${BUTTON} text-sm`} onClick={close}>
            Done
          </button>
        </footer>
      </div>
    </div>
  );
}

function SoundTable(props: { samples: SampleInfo[]; playing: string | null; onPlay: (path: string) => void }) {
  return (
    <table className="w-full text-left text-xs">
      <thead className="text-zinc-400">
        <tr>
          {['Audition', 'Sample / File Name', 'Key & Pitch (f₀)', 'Category', 'Acoustic Tags & Markers', 'Length', 'Peak / RMS'].map((h) => (
            <th key={h} className="px-2 py-1">
              {h}
            </th>
          ))}
        </tr>
      </thead>
      <tbody>
        {props.samples.map((s) => {
          const on = props.playing === s.filepath;
          const loop = s.sample_type === 'loop' || s.category_heuristic === 'Loop';
          return (
            <tr key={s.filepath} className="border-t border-zinc-800" data-testid="inspector-row">
              <td className="px-2 py-1">
                <button
                  type="button"
                  title={on ? 'Stop' : 'Audition Sample'}
                  aria-label={on ? 'Stop' : 'Audition Sample'}
                  className={on ? 'animate-pulse text-sky-300' : ''}
                  onClick={() => props.onPlay(s.filepath)}
                >
                  {on ? <Square className="h-4 w-4" /> : <Play className="h-4 w-4" />}
                </button>
              </td>
              <td className="px-2 py-1">
                {/* A long name is cut with an ellipsis (whole on hover), so the
                    other columns stay in view. */}
                <div className="flex max-w-[18rem] min-w-0 items-center gap-1">
                  <span className="truncate" title={s.filename} data-testid="inspector-name">
                    {s.filename}
                  </span>
                  <span className="shrink-0 rounded bg-zinc-800 px-1 text-[10px]">{loop ? 'LOOP' : 'SHOT'}</span>
                </div>
                <div className="text-zinc-500">
                  {tempoText(s)} · {formatText(s)}
                </div>
              </td>
              <td className="px-2 py-1">
                {s.note || <span className="text-zinc-500">no pitch</span>}
                {(s.pitch_hz ?? 0) > 0 && <span className="text-zinc-500"> ({(s.pitch_hz as number).toFixed(1)} Hz)</span>}
              </td>
              <td className="px-2 py-1">
                <span className={`whitespace-nowrap rounded-full border px-2 py-0.5 ${categoryColour(s.category_heuristic)}`}>
                  {s.category_heuristic}
                </span>
              </td>
              <td className="px-2 py-1">
                {(s.tags ?? []).length === 0 ? (
                  <span className="text-zinc-500">Indexed</span>
                ) : (
                  (s.tags ?? []).map((t) => (
                    <span key={t} className="mr-1 inline-block rounded bg-zinc-800 px-1 text-[10px]">
                      <WholeWords text={t} />
                    </span>
                  ))
                )}
              </td>
              <td className="px-2 py-1">{formatLength(s.duration)}</td>
              <td className="px-2 py-1">
                <div>{(s.peak_db ?? 0).toFixed(1)} dB</div>
                <div className="text-zinc-500">{(s.rms_db ?? 0).toFixed(1)} dB</div>
              </td>
            </tr>
          );
        })}
      </tbody>
    </table>
  );
}
