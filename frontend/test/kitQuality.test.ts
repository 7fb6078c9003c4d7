import { describe, expect, it } from 'vitest';
import { groupedPadWarnings, qualityClaims } from '../src/features/kit/quality';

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

describe('pad warnings that share a reason', () => {
  const leftOut = "the library's 4 vocal sounds were left out (melodic sounds are left out unless Include Melodic Elements is on)";
  const pad = (n: number, role: string, file: string, family: string, why: string) => `Pad ${n} (${role}) holds ${file}, a ${family}: ${why}`;
  it.each([
    // warnings, what the cell says
    [
      [pad(13, 'Vocal Chop / Chant', 'Kick 1.wav', 'Kick', leftOut), pad(14, 'Vocal Adlib', 'Snare 2.wav', 'Snare', leftOut), pad(15, 'Vox FX', 'Hat: open.wav', 'Hihat', leftOut)],
      [`Pads 13, 14 and 15: ${leftOut}`],
    ],
    [
      [pad(13, 'Vocal', 'a.wav', 'Kick', leftOut), pad(14, 'Vocal', 'b.wav', 'Kick', leftOut)],
      [`Pads 13 and 14: ${leftOut}`],
    ],
    // One pad alone keeps its whole line, what it holds included.
    [[pad(9, 'Bass', '808, long.wav', 'Kick', 'the library has no Bass sound')], [pad(9, 'Bass', '808, long.wav', 'Kick', 'the library has no Bass sound')]],
    // Different reasons stay apart, other lines pass as they are, in order.
    [
      ['Pad 2 holds a sound that cannot be heard: s.wav (peak -90.0 dBFS, RMS -99.0 dBFS)', pad(5, 'Clap', 'x.wav', 'Kick', 'the pool has no Clap sound'), pad(6, 'Clap', 'y.wav', 'Kick', 'the library has no Clap sound'), pad(7, 'Snare', 'z.wav', 'Kick', 'the pool has no Clap sound')],
      ['Pad 2 holds a sound that cannot be heard: s.wav (peak -90.0 dBFS, RMS -99.0 dBFS)', 'Pads 5 and 7: the pool has no Clap sound', pad(6, 'Clap', 'y.wav', 'Kick', 'the library has no Clap sound')],
    ],
    [[], []],
  ])('%j', (warnings, said) => {
    expect(groupedPadWarnings(warnings)).toEqual(said);
  });

  it('the synergy tile names the shared reason once', () => {
    const warnings = [13, 14, 15].map((n) => pad(n, 'Vocal', `v${n}.wav`, 'Kick', leftOut));
    const { synergy } = qualityClaims({ tonal_compatibility_ratio: 1, tonal_total: 2, passes_strict_mode: true }, warnings);
    expect(synergy).toBe(`fails the strict check (Pads 13, 14 and 15: ${leftOut})`);
    expect(synergy.split(leftOut)).toHaveLength(2);
  });
});
