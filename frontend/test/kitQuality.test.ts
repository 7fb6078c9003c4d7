import { describe, expect, it } from 'vitest';
import { qualityClaims } from '../src/features/kit/quality';

describe('what the quality box claims', () => {
  const wrongFamily = ['Pad 1 (Kick) holds triangle.wav, a percussion sound'];
  it.each([
    // report, kit warnings, synergy tile, missing-core line
    [{ tonal_compatibility_ratio: 1, tonal_total: 2, passes_strict_mode: true }, [], '100% (S-Tier)', 'Missing Core: None'],
    [{ tonal_compatibility_ratio: 0.8, tonal_total: 5 }, [], '80% (A-Tier)', 'Missing Core: None'],
    [
      { tonal_compatibility_ratio: 1, tonal_total: 2, passes_strict_mode: false, kick_808_decoupled: false },
      [],
      'fails the strict check (kick and 808 not decoupled)',
      'Missing Core: not confirmed (the kit fails the strict check)',
    ],
    // A pad outside its family: no tier and no "None", whatever strict mode said.
    [
      { tonal_compatibility_ratio: 1, tonal_total: 2, passes_strict_mode: true },
      wrongFamily,
      `fails the strict check (${wrongFamily[0]})`,
      'Missing Core: not confirmed (the kit fails the strict check)',
    ],
    // No tonal pad: the ratio of nothing is no 100 %.
    [{ tonal_compatibility_ratio: 1, tonal_total: 0, passes_strict_mode: true }, [], 'no tonal pads to compare', 'Missing Core: None'],
    [{}, [], 'not measured', 'Missing Core: None'],
    // A perfect tonal fit in a failing kit shows the failure, not 100 %.
    [
      { tonal_compatibility_ratio: 1, tonal_total: 2, passes_strict_mode: false, repeated_sounds: ['Snare 1.wav on 11 pads'] },
      [],
      'fails the strict check (Snare 1.wav on 11 pads)',
      'Missing Core: not confirmed (the kit fails the strict check)',
    ],
    // Failing with no reason the report names still shows no figure.
    [{ tonal_compatibility_ratio: 1, tonal_total: 2, passes_strict_mode: false }, [], 'fails the strict check', 'Missing Core: not confirmed (the kit fails the strict check)'],
    [
      { tonal_compatibility_ratio: 0.5, tonal_total: 2, missing_core_categories: ['Kick'], roles_without_candidates: ['Bass', 'Kick'], passes_strict_mode: false },
      [],
      'fails the strict check (tonal fit 50%; missing Kick, Bass)',
      'Missing Core: Kick, Bass',
    ],
  ])('%j with warnings %j', (quality, warnings, synergy, missingCore) => {
    expect(qualityClaims(quality, warnings)).toEqual({ synergy, missingCore });
  });
});
