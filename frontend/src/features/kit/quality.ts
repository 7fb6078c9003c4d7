// What the kit view's quality box may claim, from the engine's quality report
// and the kit's warnings alone. The synergy tile is the share of tonal pads
// whose measured note fits the kit's root (tonal_compatibility_ratio): with no
// tonal pad there is nothing measured to show, and a kit the engine finds at
// fault (strict check failed, a pad holding a sound of another family) shows
// no percentage, no tier and no "Missing Core: None": it says what failed.
import type { KitQualityReport } from '../../kitSession/session';

export interface QualityClaims {
  synergy: string;
  missingCore: string;
}

// The kit fails when the engine says its strict check fails or when it holds
// what it should not (the kit's warnings: a pad outside its family, ...).
export function kitAtFault(quality: KitQualityReport, warnings: readonly string[] = []): boolean {
  return quality.passes_strict_mode === false || warnings.length > 0;
}

// What makes the kit fail, from the same report fields the engine's strict
// verdict reads, and the kit's warnings.
export function strictFailures(quality: KitQualityReport, warnings: readonly string[] = []): string[] {
  const out: string[] = [];
  const ratio = quality.tonal_compatibility_ratio;
  if (typeof ratio === 'number' && Number.isFinite(ratio) && ratio < 0.75 && (quality.tonal_total ?? 0) > 0)
    out.push(`tonal fit ${Math.round(ratio * 100)}%`);
  if (quality.kick_808_decoupled === false) out.push('kick and 808 not decoupled');
  const missing = [...(quality.missing_core_categories ?? []), ...(quality.roles_without_candidates ?? [])];
  if (missing.length) out.push(`missing ${missing.filter((n, i) => missing.indexOf(n) === i).join(', ')}`);
  out.push(...(quality.repeated_sounds ?? []), ...warnings);
  return out;
}

// The kit's warnings with the pads that share one reason said once: three
// pads that each hold a sound of another family for the same reason read
// "Pads 13, 14 and 15: <reason>" rather than the reason three times. Other
// lines pass unchanged, in their order.
export function groupedPadWarnings(warnings: readonly string[]): string[] {
  const line = /^Pad (\d+) \(.*?\) holds .*, an? [^,:]+: (.+)$/;
  const groups = new Map<string, { pads: string[]; first: string }>();
  const out: (string | { why: string })[] = [];
  for (const w of warnings) {
    const m = line.exec(w);
    if (!m) {
      out.push(w);
      continue;
    }
    const [, pad, why] = m;
    const g = groups.get(why);
    if (g) g.pads.push(pad);
    else {
      groups.set(why, { pads: [pad], first: w });
      out.push({ why });
    }
  }
  const padList = (pads: string[]) => `${pads.slice(0, -1).join(', ')} and ${pads[pads.length - 1]}`;
  return out.map((o) => {
    if (typeof o === 'string') return o;
    const g = groups.get(o.why)!;
    return g.pads.length === 1 ? g.first : `Pads ${padList(g.pads)}: ${o.why}`;
  });
}

export function qualityClaims(quality: KitQualityReport, warnings: readonly string[] = []): QualityClaims {
  const atFault = kitAtFault(quality, warnings);
  const ratio = quality.tonal_compatibility_ratio;
  let synergy: string;
  if (typeof ratio !== 'number' || !Number.isFinite(ratio)) synergy = 'not measured';
  else if ((quality.tonal_total ?? 0) === 0) synergy = 'no tonal pads to compare';
  else if (atFault) {
    const why = strictFailures(quality, groupedPadWarnings(warnings));
    synergy = why.length ? `fails the strict check (${why.join('; ')})` : 'fails the strict check';
  } else {
    const pct = Math.round(ratio * 100);
    synergy = `${pct}% (${pct >= 90 ? 'S-Tier' : 'A-Tier'})`;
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
