// What the kit view's quality box may claim, from the engine's quality report
// and the kit's warnings alone. The synergy tile is the share of tonal pads
// whose measured note fits the kit's root (tonal_compatibility_ratio): with no
// tonal pad there is nothing measured to show, and a kit the engine finds at
// fault (strict check failed, a pad holding a sound of another family) earns
// no tier and no "Missing Core: None".
import type { KitQualityReport } from '../kitSession/session';

export interface QualityClaims {
  synergy: string;
  missingCore: string;
}

// The kit fails when the engine says its strict check fails or when it holds
// what it should not (the kit's warnings: a pad outside its family, ...).
export function kitAtFault(quality: KitQualityReport, warnings: readonly string[] = []): boolean {
  return quality.passes_strict_mode === false || warnings.length > 0;
}

export function qualityClaims(quality: KitQualityReport, warnings: readonly string[] = []): QualityClaims {
  const atFault = kitAtFault(quality, warnings);
  const ratio = quality.tonal_compatibility_ratio;
  let synergy: string;
  if (typeof ratio !== 'number' || !Number.isFinite(ratio)) synergy = 'not measured';
  else if ((quality.tonal_total ?? 0) === 0) synergy = 'no tonal pads to compare';
  else {
    const pct = Math.round(ratio * 100);
    synergy = atFault ? `${pct}% (fails the strict check)` : `${pct}% (${pct >= 90 ? 'S-Tier' : 'A-Tier'})`;
  }

  const names = [...(quality.missing_core_categories ?? []), ...(quality.roles_without_candidates ?? [])];
  const unique = names.filter((n, i) => names.indexOf(n) === i);
  const missingCore = unique.length
    ? `Missing Core: ${unique.join(', ')}`
    : atFault
      ? 'Missing Core: not confirmed (the kit fails the strict check)'
      : 'Missing Core: None';
  return { synergy, missingCore };
}
