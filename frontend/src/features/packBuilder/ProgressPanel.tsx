// The build's progress as the engine last reported it: the kit in hand, the
// bar, the closing message with the way to the result, the kits that failed,
// each kit converted with what it could not take in, and the tail of the log.
import { Activity, AlertCircle, AlertTriangle, CheckCircle2, FolderSearch, XCircle } from 'lucide-react';
import {
  buildFailures,
  buildSkips,
  kitNoteLines,
  logTail,
  progressLine,
  progressPercent,
  relinkedLines,
  summaryLine,
} from './model';
import type { PackBuilder } from './usePackBuilder';
import { revealLabel } from '../../platformWords/words';

const button =
  'flex items-center gap-1 rounded-lg border border-zinc-700 bg-zinc-800 px-3 py-1.5 text-xs font-semibold text-zinc-100 hover:bg-zinc-700';

export function ProgressPanel({ b }: { b: PackBuilder }) {
  const p = b.progress;
  const failures = buildFailures(p);
  const skips = buildSkips(p);
  const notWhole = (p?.kit_summaries ?? []).some((s) => kitNoteLines(s).length > 0);
  const warn = failures || skips || notWhole;
  return (
    <section className="rounded-2xl border border-zinc-800 bg-zinc-900/50 p-5" data-testid="build-progress">
      <div className="mb-3 flex items-center gap-2">
        <Activity className="h-4 w-4 text-emerald-400" aria-hidden="true" />
        <h3 className="text-sm font-semibold text-zinc-100"> Conversion Progress</h3>
      </div>
      {!p ? (
        <div className="py-6 text-center text-xs text-zinc-400">
          <p className="font-semibold text-zinc-300">No build running.</p>
          <p>Select your source kits folder and click Convert to build official MPC expansions.</p>
        </div>
      ) : (
        <div className="space-y-3 text-xs">
          <div className="flex items-center justify-between gap-2">
            <span className="font-semibold text-zinc-100" data-testid="current-kit">
              {p.current_kit ? `Kit: ${p.current_kit}` : 'Status'}
            </span>
            <span className="font-mono text-zinc-300" data-testid="progress-line">
              {progressLine(p)}
            </span>
          </div>
          <div
            className="h-2 overflow-hidden rounded-full bg-zinc-800"
            role="progressbar"
            aria-label="Conversion progress"
            aria-valuemin={0}
            aria-valuemax={100}
            aria-valuenow={progressPercent(p)}
          >
            <div className="h-full bg-emerald-500 transition-all" style={{ width: `${progressPercent(p)}%` }} />
          </div>
          {p.is_running && (
            <button type="button" className={button} onClick={() => void b.cancel()}>
              <XCircle className="h-3.5 w-3.5" aria-hidden="true" /> Cancel Build
            </button>
          )}
          {p.error && (
            <div role="alert" className="flex items-start gap-2 rounded-xl border border-red-700/50 bg-red-500/5 p-3 text-red-200">
              <AlertCircle className="mt-0.5 h-4 w-4 shrink-0" aria-hidden="true" />
              <p>{p.error}</p>
            </div>
          )}
          {p.message && (
            <div
              className={`flex flex-wrap items-center gap-2 rounded-xl border p-3 ${
                warn ? 'border-amber-700/50 bg-amber-500/5 text-amber-200' : 'border-emerald-700/50 bg-emerald-500/5 text-emerald-200'
              }`}
              data-testid="build-message"
            >
              {warn ? (
                <AlertTriangle className="h-4 w-4 shrink-0" aria-hidden="true" />
              ) : (
                <CheckCircle2 className="h-4 w-4 shrink-0" aria-hidden="true" />
              )}
              <p className="flex-1">{p.message}</p>
              <button type="button" className={button} onClick={() => void b.reveal()}>
                <FolderSearch className="h-3.5 w-3.5" aria-hidden="true" /> {revealLabel(b.words.platform)}
              </button>
            </div>
          )}
          {failures && <NamedKits label="Failed kits" tone="red" testId="build-failures" named={failures} />}
          {skips && <NamedKits label="Skipped kits" tone="amber" testId="build-skips" named={skips} />}
          {(p.kit_summaries ?? []).length > 0 && (
            <ul className="space-y-1.5">
              {(p.kit_summaries ?? []).map((s, i) => (
                <li key={`${s.name}-${i}`} data-testid="kit-summary" className="rounded-lg border border-zinc-800 px-3 py-2">
                  <span className="block font-semibold text-zinc-100">{s.display_name || s.name}</span>
                  <span className="text-zinc-400">{summaryLine(s)}</span>
                  {s.renamed > 0 && <span className="ml-2 text-amber-300">+{s.renamed} renamed</span>}
                  {relinkedLines(s).map((line, j) => (
                    <span key={`r${j}`} className="block text-zinc-400">
                      {line}
                    </span>
                  ))}
                  {kitNoteLines(s).map((line, j) => (
                    <span key={j} className="block text-amber-300">
                      {line}
                    </span>
                  ))}
                </li>
              ))}
            </ul>
          )}
          <ol className="max-h-64 space-y-0.5 overflow-y-auto rounded-lg bg-black/40 p-2 font-mono text-[11px] text-zinc-300" data-testid="build-log">
            {logTail(p.logs).map((line, i) => (
              <li key={i}>› {line}</li>
            ))}
          </ol>
        </div>
      )}
    </section>
  );
}

// The kits a build named with why, under a heading that counts them.
function NamedKits({
  label,
  tone,
  testId,
  named,
}: {
  label: string;
  tone: 'red' | 'amber';
  testId: string;
  named: { heading: string; lines: string[] };
}) {
  const colours = tone === 'red' ? 'border-red-700/50 bg-red-500/5 text-red-200' : 'border-amber-700/50 bg-amber-500/5 text-amber-200';
  const Icon = tone === 'red' ? AlertCircle : AlertTriangle;
  return (
    <section aria-label={label} className={`rounded-xl border p-3 ${colours}`} data-testid={testId}>
      <p className="mb-1 flex items-center gap-2 font-semibold">
        <Icon className="h-4 w-4 shrink-0" aria-hidden="true" /> {named.heading}
      </p>
      <ul className="space-y-0.5">
        {named.lines.map((line, i) => (
          <li key={i}>{line}</li>
        ))}
      </ul>
    </section>
  );
}
