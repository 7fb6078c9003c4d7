// Step 2: what was scanned, the optional baseline sample, the output folder.
import { Sparkles } from 'lucide-react';
import type { SoundRecord } from '../../engine/sound';
import type { KitType } from './choices';
import type { LibraryStats, ScanSummary } from './requests';
import { baselineText, constructKitLabel, percussionText } from './modelText';

// Sounds that can carry the key: neither kicks nor hats, the first fifty.
export function baselineCandidates(scanned: readonly SoundRecord[]): SoundRecord[] {
  return scanned.filter((s) => s.category_heuristic !== 'Kick' && s.category_heuristic !== 'Hihat').slice(0, 50);
}

function SummaryBox(props: { useLibrary: boolean; summary: ScanSummary | null; stats: LibraryStats | null; message: string }) {
  const { summary } = props;
  return (
    <section className="rounded-2xl border border-zinc-800 bg-zinc-900/50 p-5" data-testid="scan-summary">
      {props.useLibrary ? (
        <>
          <p className="font-semibold text-zinc-100">Library Mode Active</p>
          <dl className="mt-2 grid grid-cols-2 gap-3 text-sm">
            <div>
              <dt className="text-zinc-500">Total in Library</dt>
              <dd className="text-zinc-100">{(summary?.uniqueSamples ?? 0).toLocaleString()}</dd>
            </div>
            <div>
              <dt className="text-zinc-500">Anti-Repetition</dt>
              <dd className="text-zinc-100">{`ON — ${(props.stats?.fresh_count ?? 0).toLocaleString()} fresh sounds`}</dd>
            </div>
          </dl>
        </>
      ) : (
        <>
          <p className="font-semibold text-zinc-100">Scan Summary</p>
          <dl className="mt-2 grid grid-cols-4 gap-3 text-sm">
            {(
              [
                ['Folders Selected', summary?.totalFolders],
                ['Folders Scanned', summary?.successfulFolders],
                ['Folders Failed', summary?.failedFolders],
                ['Unique Samples', summary?.uniqueSamples],
              ] as const
            ).map(([label, value]) => (
              <div key={label}>
                <dt className="text-zinc-500">{label}</dt>
                <dd className="text-zinc-100">{(value ?? 0).toLocaleString()}</dd>
              </div>
            ))}
          </dl>
        </>
      )}
      {props.message && <p className="mt-2 text-sm text-amber-300">{props.message}</p>}
    </section>
  );
}

function PitchPanel(props: { scanned: readonly SoundRecord[]; baseline: string; onBaseline: (path: string) => void; byModel: boolean }) {
  const { baseline, onBaseline: setBaseline } = props;
  const eligible = baselineCandidates(props.scanned);
  return (
    <section className="rounded-2xl border border-zinc-800 p-5">
      <p className="flex items-center gap-2 font-semibold text-zinc-100">
        {'N PITCH MODE '}
        <span className="rounded bg-zinc-700 px-1.5 text-[10px] font-bold text-zinc-300">Optional</span>
      </p>
      <p className="text-sm text-zinc-400">{baselineText(props.byModel)}</p>
      {eligible.length > 0 ? (
        <ul className="mt-3 grid max-h-72 gap-2 overflow-y-auto md:grid-cols-2">
          {eligible.map((s, i) => {
            const path = String(s.filepath ?? '');
            const selected = baseline === path;
            return (
              <li key={`${path}-${i}`}>
                <button
                  type="button"
                  aria-pressed={selected}
                  onClick={() => setBaseline(selected ? '' : path)}
                  className={`w-full rounded-lg border px-3 py-2 text-left text-sm ${
                    selected ? 'border-amber-500 bg-amber-500/10' : 'border-zinc-800'
                  }`}
                >
                  <span className="block truncate text-zinc-100">{String(s.filename ?? '')}</span>
                  <span className="text-xs text-zinc-500">
                    {`BPM: ${s.bpm ? String(s.bpm) : '--'}`} · {`Key: ${String(s.note ?? '')}`}
                  </span>
                </button>
              </li>
            );
          })}
        </ul>
      ) : (
        <p className="mt-3 text-sm text-zinc-500">
          No eligible melodic samples found in your library. Add Bass, Synth, Loop, or Vocal sounds to use N PITCH mode.
        </p>
      )}
    </section>
  );
}

export interface MatchStepProps {
  useLibrary: boolean;
  summary: ScanSummary | null;
  stats: LibraryStats | null;
  message: string;
  kitType: KitType;
  scanned: readonly SoundRecord[];
  baseline: string;
  onBaseline: (path: string) => void;
  outputLocation: string;
  onOutputLocation: (path: string) => void;
  onBrowseOutput: () => void;
  onBack: () => void;
  onGenerate: () => void;
  // whether a model is connected to choose the kit (else the rules do)
  byModel: boolean;
}

export function MatchStep(props: MatchStepProps) {
  return (
    <div className="space-y-6">
      <SummaryBox useLibrary={props.useLibrary} summary={props.summary} stats={props.stats} message={props.message} />
      {props.kitType === 'percussion' ? (
        <section className="rounded-2xl border border-zinc-800 p-5">
          <p className="font-semibold text-zinc-100">Percussion Kit Mode</p>
          <p className="text-sm text-zinc-400">{percussionText(props.byModel)}</p>
        </section>
      ) : (
        <PitchPanel scanned={props.scanned} baseline={props.baseline} onBaseline={props.onBaseline} byModel={props.byModel} />
      )}
      <section className="rounded-2xl border border-zinc-800 p-5">
        <label htmlFor="output-location" className="block font-semibold text-zinc-100">
          {' Output Location'}
        </label>
        <div className="mt-2 flex gap-2">
          <input
            id="output-location"
            type="text"
            value={props.outputLocation}
            placeholder="Defaults to Music/MPC/Expansions"
            onChange={(e) => props.onOutputLocation(e.target.value)}
            className="flex-1 rounded-lg border border-zinc-700 bg-black/40 px-3 py-2 text-sm text-zinc-100"
          />
          <button type="button" onClick={props.onBrowseOutput} className="rounded-lg border border-zinc-700 px-3 text-sm">
            {' Browse'}
          </button>
        </div>
      </section>
      <div className="flex justify-between">
        <button type="button" onClick={props.onBack} className="rounded-lg border border-zinc-700 px-4 py-2 text-sm">
          Back
        </button>
        <button
          type="button"
          onClick={props.onGenerate}
          className="flex items-center gap-2 rounded-xl bg-amber-500 px-6 py-3 font-bold text-black"
        >
          <Sparkles className="h-4 w-4" aria-hidden="true" />
          {` ${constructKitLabel(props.byModel)}`}
        </button>
      </div>
    </div>
  );
}
