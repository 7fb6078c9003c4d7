// The engine's quality report of the kit: synergy, root key, tonal elements
// and clashes, the sub collision guard, the category spread and what is missing.
import type { KitQualityReport } from '../../kitSession/session';
import { distributionText, synergyPercent } from '../../kitView/model';

export function QualityBox({ quality }: { quality: KitQualityReport }) {
  const synergy = synergyPercent(quality);
  return (
    <section className="rounded-2xl border border-zinc-800 bg-zinc-900/50 p-5" data-testid="quality-box">
      <div className="flex flex-wrap items-center gap-2">
        <p className="font-semibold text-zinc-100">AI Sonic Matchmaker &amp; Cohesion Audit</p>
        <span className="rounded bg-amber-500/20 px-1.5 text-[10px] font-bold text-amber-300">10× Matchmaker Active</span>
        <span className="text-xs text-zinc-300">
          {quality.kick_808_decoupled === true ? '🛡️ Sub Collision Guard: Decoupled' : '⚠️ Sub Masking Notice'}
        </span>
      </div>
      <dl className="mt-3 grid grid-cols-2 gap-3 text-sm md:grid-cols-4">
        <div>
          <dt className="text-zinc-500">Matchmaker Synergy</dt>
          <dd className="text-zinc-100">{`${synergy}% (${synergy >= 90 ? 'S-Tier' : 'A-Tier'})`}</dd>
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
      <p className="text-xs text-zinc-400">
        {`Missing Core: ${quality.missing_core_categories?.length ? quality.missing_core_categories.join(', ') : 'None'}`}
      </p>
    </section>
  );
}
