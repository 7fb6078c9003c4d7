// The engine's quality report of the kit: synergy, root key, tonal elements
// and clashes, the sub collision guard, the category spread and what is missing.
import type { KitQualityReport } from '../../kitSession/session';
import { distributionText } from './model';
import { qualityClaims } from './quality';

// `byModel`: whether a model chose the kit; a kit chosen by rule makes no claim of one.
// `warnings`: what the kit holds that it should not; a kit with any makes no claim of a tier.
export function QualityBox({
  quality,
  byModel,
  warnings = [],
}: {
  quality: KitQualityReport;
  byModel: boolean;
  warnings?: readonly string[];
}) {
  const claims = qualityClaims(quality, warnings);
  return (
    <section className="rounded-2xl border border-zinc-800 bg-zinc-900/50 p-5" data-testid="quality-box">
      <div className="flex flex-wrap items-center gap-2">
        <p className="font-semibold text-zinc-100">{byModel ? 'AI Sonic Matchmaker & Cohesion Audit' : 'Cohesion Audit'}</p>
        <span className="rounded bg-amber-500/20 px-1.5 text-[10px] font-bold text-amber-300">
          {byModel ? '10× Matchmaker Active' : 'Chosen by rule'}
        </span>
        <span className="text-xs text-zinc-300">
          {quality.kick_808_decoupled === true ? '🛡️ Sub Collision Guard: Decoupled' : '⚠️ Sub Masking Notice'}
        </span>
      </div>
      <dl className="mt-3 grid grid-cols-2 gap-3 text-sm md:grid-cols-4">
        <div>
          <dt className="text-zinc-500">Matchmaker Synergy</dt>
          <dd className="text-zinc-100">{claims.synergy}</dd>
        </div>
        <div>
          <dt className="text-zinc-500">Kit Root Key</dt>
          <dd className="text-zinc-100">{quality.tonal_root_note || 'None'}</dd>
        </div>
        <div>
          <dt className="text-zinc-500">Tonal Elements</dt>
          <dd className="text-zinc-100">{quality.tonal_total ?? 0}</dd>
        </div>
        <div>
          <dt className="text-zinc-500">Tonal Clashes</dt>
          <dd className="text-zinc-100">{quality.tonal_clashes?.length ?? 0}</dd>
        </div>
      </dl>
      {quality.collision_guard_notes && <p className="mt-2 text-xs text-zinc-400">{quality.collision_guard_notes}</p>}
      <p className="mt-2 text-xs text-zinc-400">{`Distribution: ${distributionText(quality)}`}</p>
      <p className="text-xs text-zinc-400">{claims.missingCore}</p>
      {(quality.repeated_sounds?.length ?? 0) > 0 && (
        <p className="text-xs text-amber-300">{`Repeated: ${quality.repeated_sounds!.join('; ')}`}</p>
      )}
    </section>
  );
}
