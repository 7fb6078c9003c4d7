// Step 3 while the kit is being chosen, and when the generation failed.
import { Loader2, RotateCcw } from 'lucide-react';
import type { KitSession } from '../../kitSession/session';
import { missingCoreText } from '../kit/model';

const num = (v: unknown) => (typeof v === 'number' && Number.isFinite(v) ? v : 0);

export function GeneratingPanel() {
  return (
    <section className="flex flex-col items-center gap-3 rounded-2xl border border-zinc-800 p-12 text-center" role="status">
      <Loader2 className="h-8 w-8 animate-spin text-amber-400" aria-hidden="true" />
      <p className="text-lg font-semibold text-zinc-100">Choosing your drums</p>
      <p className="max-w-lg text-sm text-zinc-400">
        Choosing 16 sounds for your direction: by your model when one answers, else by rule from each sound's name and
        measurements. You can listen and swap sounds when the kit is ready.
      </p>
    </section>
  );
}

export function GenerationFailedPanel(props: { kit: KitSession; onReroll: () => void; onStartOver: () => void }) {
  const report = props.kit.quality_report;
  return (
    <section className="space-y-4 rounded-2xl border border-red-500/40 bg-red-500/5 p-6" data-testid="generation-failed">
      <p className="text-lg font-bold text-red-300">Generation Failed</p>
      <p className="text-sm text-zinc-200">{props.kit.error}</p>
      {report && (
        <div className="rounded-xl border border-zinc-700 p-4 text-sm text-zinc-300" data-testid="strict-mode-report">
          <p className="font-semibold text-zinc-100">Strict-Mode Report</p>
          <p>{missingCoreText(report)}</p>
          <p>{`Tonal Match: ${Math.round(num(report.tonal_compatibility_ratio) * 100)}%`}</p>
          {(report.tonal_clashes?.length ?? 0) > 0 && <p>{`Clashes: ${report.tonal_clashes!.join(', ')}`}</p>}
          {(props.kit.strict_failures?.length ?? 0) > 0 && (
            <ul className="mt-1 list-disc pl-5" data-testid="strict-failures">
              {props.kit.strict_failures!.map((line) => (
                <li key={line}>{line}</li>
              ))}
            </ul>
          )}
        </div>
      )}
      <div className="flex gap-2">
        <button
          type="button"
          onClick={props.onReroll}
          className="flex items-center gap-2 rounded-lg bg-amber-500 px-4 py-2 text-sm font-semibold text-black"
        >
          <RotateCcw className="h-4 w-4" aria-hidden="true" />
          Re-roll Kit
        </button>
        <button type="button" onClick={props.onStartOver} className="rounded-lg border border-zinc-700 px-4 py-2 text-sm">
          Start Over
        </button>
      </div>
    </section>
  );
}
