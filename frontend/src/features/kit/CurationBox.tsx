// The curation box: the report's mode badge and tiles, re-curation, and the
// five-star rating of how well the kit followed the direction.
import { Star, Wand2 } from 'lucide-react';
import type { CurationReport } from '../../kitSession/session';
import { curationCap, curationModeBadge, curatorTitle, promptFeedback, STAR_TITLES } from './model';
import type { Curation } from './useCuration';

export interface CurationBoxProps {
  report: CurationReport | undefined;
  lengthCap: number;
  hasPads: boolean;
  direction: string;
  curation: Curation;
  // Whether a model chose the sounds (else a rule did, and the box says so).
  byModel: boolean;
}

export function CurationBox({ report, lengthCap, hasPads, direction, curation, byModel }: CurationBoxProps) {
  const cap = curationCap(report, lengthCap);
  return (
    <section className="rounded-2xl border border-zinc-800 bg-zinc-900/50 p-5" data-testid="curation-box">
      <div className="flex flex-wrap items-center justify-between gap-2">
        <p className="flex items-center gap-2 font-semibold text-zinc-100">
          {curatorTitle(byModel)}
          <span className="rounded bg-emerald-500/20 px-1.5 text-[10px] font-bold text-emerald-300">{curationModeBadge(report, cap)}</span>
        </p>
        {hasPads && (
          <button
            type="button"
            disabled={curation.curating}
            title="Run the Agent Pre-Pad Curator to verify pad topography, eliminate same-pad instrument clashes, and enforce sample duration caps"
            onClick={() => void curation.recurate()}
            className="flex items-center gap-2 rounded-lg border border-zinc-700 px-3 py-1.5 text-sm disabled:opacity-50"
          >
            <Wand2 className="h-4 w-4" aria-hidden="true" />
            {curation.curating ? 'Curating Pads…' : 'Re-Curate & Verify Pads'}
          </button>
        )}
      </div>
      <dl className="mt-3 grid grid-cols-2 gap-3 text-sm md:grid-cols-4">
        <div>
          <dt className="text-zinc-500">Length Cap</dt>
          <dd className="text-zinc-100">{`≤${cap.toFixed(1)}s One-Shots`}</dd>
        </div>
        <div>
          <dt className="text-zinc-500">Auto-Truncated</dt>
          <dd className="text-zinc-100">{`${report?.auto_truncated_count ?? 0} samples trimmed`}</dd>
        </div>
        <div>
          <dt className="text-zinc-500">Same-Pad Anti-Clash</dt>
          <dd className="text-zinc-100">{`${report?.intra_pad_clashes_resolved ?? 0} quadrant fixes`}</dd>
        </div>
        <div>
          <dt className="text-zinc-500">Sub / Role Fixes</dt>
          <dd className="text-zinc-100">{`${(report?.role_clashes_resolved ?? 0) + (report?.sub_collisions_resolved ?? 0)} resolved`}</dd>
        </div>
      </dl>
      {(report?.actions?.length ?? 0) > 0 && <p className="mt-2 text-xs text-emerald-300">{`✓ ${report!.actions![0]}`}</p>}
      <div className="mt-4 border-t border-zinc-800 pt-3">
        <p className="text-sm font-semibold text-zinc-200">
          {byModel ? 'Did the AI follow your prompt?' : 'Did this kit follow your prompt?'}
        </p>
        <p className="text-xs text-zinc-400">{`Rate how well this kit matched: "${direction || 'your prompt'}"`}</p>
        <div className="mt-1 flex items-center gap-1" onMouseLeave={() => curation.setHoverStar(0)}>
          {STAR_TITLES.map((title, i) => {
            const lit = curation.litStars > i;
            return (
              <button
                key={title}
                type="button"
                title={title}
                onMouseEnter={() => curation.setHoverStar(i + 1)}
                onClick={() => void curation.ratePrompt(i + 1)}
                className={lit ? 'text-amber-400' : 'text-zinc-600'}
              >
                <Star className="h-5 w-5" fill={lit ? 'currentColor' : 'none'} aria-hidden="true" />
              </button>
            );
          })}
          {curation.promptRating > 0 && <span className="ml-2 text-xs text-zinc-400">{promptFeedback(curation.promptRating, byModel)}</span>}
        </div>
      </div>
    </section>
  );
}
