import { describe, expect, it } from 'vitest';
import {
  badgeText,
  companionMatch,
  dynamicsOf,
  filterMatches,
  formatFrequency,
  harmonicCompatibility,
  libraryList,
  notePitchClass,
  punchIndex,
  rankedMatches,
  pitchText,
  scoreText,
  separationOf,
  stereoNote,
  stereoText,
  synergyOf,
  textureFingerprint,
  tierOf,
  type AudioDetail,
} from '../src/features/library/matchmaker';
import type { SampleInfo } from '../src/features/library/model';

describe('pitch classes and harmony', () => {
  it.each([
    ['Db', 1],
    ['C#', 1],
    ['c#3', 1],
    ['Bb2', 10],
    ['E', 4],
    ['B7', 11],
    ['Unknown', null],
    ['', null],
    ['H', null],
  ])('%s is pitch class %s', (note, pc) => {
    expect(notePitchClass(note)).toBe(pc);
  });

  it.each([
    ['C', 'C', 100],
    ['C', 'F', 96],
    ['C', 'G', 96],
    ['C', 'D#', 88],
    ['C', 'E', 88],
    ['C', 'D', 78],
    ['C', 'F#', 35],
    ['C', 'Db', 25],
    ['B', 'C', 25],
    // A note not measured on either side is no harmony: unknown, not a figure.
    ['Unknown', 'C', null],
    ['', 'C', null],
  ])('%s with %s scores %s', (a, b, score) => {
    expect(harmonicCompatibility(a, b)).toBe(score);
  });
});

describe('measured scores', () => {
  const low = { kick: false, low: true };
  const kick = { kick: true, low: false };
  const other = { kick: false, low: false };
  it.each([
    // a, b, score, basis
    [{ ...kick, pitchHz: 55 }, { ...low, pitchHz: 50 }, 25, 'fundamentals'],
    [{ ...kick, pitchHz: 65 }, { ...low, pitchHz: 42 }, 100, 'fundamentals'],
    [{ ...low, pitchHz: 50 }, { ...kick, pitchHz: 60 }, 50, 'fundamentals'],
    // One fundamental not measured: the centroids tell instead.
    [{ ...kick, pitchHz: 55, centroidHz: 100 }, { ...low, centroidHz: 400 }, 100, 'centroids'],
    [{ ...other, centroidHz: 1000 }, { ...other, centroidHz: 2000 }, 50, 'centroids'],
    [{ ...other, centroidHz: 3000 }, { ...other, centroidHz: 3000 }, 0, 'centroids'],
    // Fundamentals count only between a kick and a low sound.
    [{ ...other, pitchHz: 200, centroidHz: 800 }, { ...other, pitchHz: 210, centroidHz: 200 }, 100, 'centroids'],
  ] as const)('separation of %o and %o is %i from the %s', (a, b, score, basis) => {
    expect(separationOf(a, b)).toEqual({ score, basis });
  });

  it.each([
    [{ ...kick }, { ...low }],
    [{ ...other, centroidHz: 0 }, { ...other, centroidHz: 900 }],
    [{ ...kick, pitchHz: 55 }, { ...low, pitchHz: null }],
  ])('separation of %o and %o is unknown', (a, b) => {
    expect(separationOf(a, b)).toBeNull();
  });

  it.each([
    [-12, -12, 100],
    [-12, -18, 70],
    [-6, -40, 0],
    [-12, 0, null], // a stored 0 dBFS RMS was never measured
    [undefined, -12, null],
    [-12, Number.NaN, null],
  ])('dynamics of RMS %s and %s dB is %s', (a, b, score) => {
    expect(dynamicsOf(a, b)).toBe(score);
  });

  it.each([
    [85, 80, 82, 83, 'B'], // 82.5 rounds up
    [38, 25, 82, 44, 'C'], // 44.45
    [0, 0, 0, 0, 'C'],
    [100, 100, 100, 100, 'S'],
    [null, 100, 60, 83, 'B'], // (35 + 15) / 0.6
    [null, null, 40, 40, 'C'],
    [null, null, null, null, null],
  ])('%s/%s/%s gives %s', (f, h, d, synergy, tier) => {
    expect(synergyOf(f, h, d)).toBe(synergy);
    expect(tierOf(synergy)).toBe(tier);
  });

  it.each([
    [94, 'S'],
    [93, 'A'],
    [84, 'A'],
    [83, 'B'],
    [72, 'B'],
    [71, 'C'],
  ])('%i is tier %s', (synergy, tier) => {
    expect(tierOf(synergy)).toBe(tier);
  });
});

const lib = (over: Partial<SampleInfo>): SampleInfo => ({ filepath: `/lib/${over.filename ?? 'x'}.wav`, filename: 'x', ...over });

describe('a companion match', () => {
  it('a 55 Hz kick against a 50 Hz bass overlaps', () => {
    const m = companionMatch({ filepath: '/k.wav', category_heuristic: 'Kick', pitch_hz: 55 }, lib({ category_heuristic: 'Bass', pitch_hz: 50 }));
    expect(m.frequencyScore).toBe(25);
    expect(m.role).toBe('Decoupled 808 Sub Partner');
    expect(m.verdict).toBe(`${m.tier}-Tier Synergy (${m.synergyScore}%) — Caution: Sub frequencies overlap. Use collision guard.`);
  });

  // The same two categories score by what the sounds measure: a fixed figure
  // per category would give both pairs one score.
  it('two snare and hat pairs differ as their measures differ', () => {
    const snare = { filepath: '/s.wav', category_heuristic: 'Snare', brightness_hz: 2000, rms_db: -12 };
    const near = companionMatch(snare, lib({ category_heuristic: 'Hihat', brightness: 2400, rms_db: -13 }));
    const far = companionMatch(snare, lib({ category_heuristic: 'Hihat', brightness: 8000, rms_db: -30 }));
    expect([near.frequencyScore, near.dynamicsScore]).toEqual([13, 95]);
    expect([far.frequencyScore, far.dynamicsScore]).toEqual([100, 10]);
    expect(near.verdict).toMatch(/— Caution: both sounds sit in the same frequency range\.$/);
    expect(far.verdict).toMatch(/— Complementary acoustic separation\.$/);
    expect(near.verdict + far.verdict).not.toMatch(/masking risk/);
  });

  it('a sound without measures has no scores, no tier and says so', () => {
    const m = companionMatch({ filepath: '/a.wav', category_heuristic: 'Snare' }, lib({ category_heuristic: 'Hihat' }));
    expect([m.harmonicScore, m.frequencyScore, m.dynamicsScore, m.synergyScore, m.tier]).toEqual([null, null, null, null, null]);
    expect(m.verdict).toBe('Synergy not measured — Frequency separation not measured.');
    expect(badgeText(m)).toBe('UNMEASURED');
    expect(scoreText(m.dynamicsScore)).toBe('—');
  });

  it.each([
    [{ category_heuristic: 'Kick' }, { category_heuristic: 'Bass' }, 'Decoupled 808 Sub Partner'],
    [{ category_heuristic: 'Bass' }, { category_heuristic: 'Kick' }, 'Punchy Kick (Sub-Clear)'],
    [{ category_heuristic: 'Snare' }, { category_heuristic: 'Hihat' }, 'Hi-Hat Counterpoint'],
    [{ category_heuristic: 'Snare' }, { category_heuristic: 'Kick' }, 'Foundation Kick'],
    [{ category_heuristic: 'Kick' }, { category_heuristic: 'Snare' }, 'Matched Snare (Pocket Snap)'],
    [{ category_heuristic: 'Bass' }, { category_heuristic: 'Vocal' }, 'Harmonic Vocal Bed'],
    [{ category_heuristic: 'Synth' }, { category: 'Snare' }, 'Mid-Range Anchor'],
    [{ category_heuristic: 'Synth' }, { category_heuristic: 'Loop' }, 'Complementary Timbre'],
  ])('%o against %o', (a, b, role) => {
    expect(companionMatch({ filepath: '/a.wav', ...a }, lib(b)).role).toBe(role);
  });

  it('a perfect tonal lock names both roots', () => {
    const m = companionMatch({ filepath: '/a.wav', category_heuristic: 'Synth', note: 'C3' }, lib({ note: 'C2' }));
    expect(m.verdict).toMatch(/— Perfect tonal lock with Root C3 & C2\. Acoustic pocket clear\.$/);
    expect(badgeText(m)).toBe('S-TIER 100%');
  });
});

describe('the match list', () => {
  const detail: AudioDetail = { filepath: '/Lib/Kick.wav', category_heuristic: 'Kick', note: 'C' };
  const library = [
    lib({ filepath: '/lib/kick.WAV', filename: 'self', category_heuristic: 'Kick', note: 'C' }),
    lib({ filename: 'snare', category_heuristic: 'Snare', note: 'C' }),
    lib({ filename: 'sub', category_heuristic: '808', note: 'F#' }),
    lib({ filename: 'hat', category_heuristic: 'Hihat', note: 'G' }),
    lib({ filename: 'perc', category_heuristic: 'Percussion' }),
  ];

  it('never lists the analysed file, whatever its letter case, and sorts by synergy, the unmeasured last', () => {
    const ranked = rankedMatches(detail, library);
    // Only notes are measured here: snare 100 (C with C), hat 96 (a fifth),
    // sub 35 (a tritone), perc without a note unmeasured.
    expect(ranked.map((m) => [m.sample.filename, m.synergyScore])).toEqual([
      ['snare', 100],
      ['hat', 96],
      ['sub', 35],
      ['perc', null],
    ]);
    expect(rankedMatches(null, library)).toEqual([]);
    expect(rankedMatches(detail, [])).toEqual([]);
  });

  it.each([
    ['snare', ['snare']],
    ['bass', ['sub']],
    ['hihat', ['hat']],
    ['perc', ['perc']],
  ] as const)('the %s tab', (tab, names) => {
    expect(filterMatches(rankedMatches(detail, library), tab).map((m) => m.sample.filename)).toEqual(names);
  });

  it('ranks a varied library as a stable sort of the single scores would, and each tab holds its words', () => {
    const categories = ['Kick', 'Snare', '808', 'Bass', 'Sub Drop', 'Hihat', 'Open Hat', 'Cymbal', 'Percussion', 'Vocal', 'Loop', ''];
    const notes = ['C', 'Db', 'F#2', 'G', 'A#', '', 'Unknown'];
    const varied = Array.from({ length: 240 }, (_, i) =>
      lib({
        filepath: `/v/${i}.wav`,
        filename: `v${i}`,
        category_heuristic: categories[i % categories.length],
        note: notes[(i * 5) % notes.length],
        pitch_hz: i % 9 === 0 ? null : 30 + ((i * 37) % 90),
        brightness: i % 4 === 0 ? 0 : 100 + ((i * 53) % 7000),
        rms_db: i % 5 === 0 ? 0 : -3 - ((i * 11) % 40),
        duration: (i % 7) / 5,
      }),
    );
    const order = (x: number | null) => (x === null ? -1 : x);
    for (const d of [
      { filepath: '/V/3.WAV', category_heuristic: 'Kick', note: 'C', pitch_hz: 50, brightness_hz: 300, rms_db: -10 },
      { filepath: '/a.wav', category_heuristic: '808', note: 'F#', rms_db: -20 },
      { filepath: '/b.wav', category_heuristic: 'Snare' },
    ]) {
      const ranked = rankedMatches(d, varied);
      const single = varied
        .filter((s) => s.filepath !== d.filepath.toLowerCase())
        .map((s) => companionMatch(d, s))
        .sort((x, y) => order(y.synergyScore) - order(x.synergyScore));
      expect(ranked.map((m) => [m.sample.filepath, m.synergyScore])).toEqual(single.map((m) => [m.sample.filepath, m.synergyScore]));
      expect(filterMatches(ranked, 'all')).toEqual(single.slice(0, 10));
      const words = { snare: ['snare'], bass: ['808', 'bass', 'sub'], hihat: ['hat'], perc: ['perc'] } as const;
      for (const [tab, w] of Object.entries(words)) {
        const want = single.filter((m) => w.some((x) => (m.sample.category_heuristic ?? '').toLowerCase().includes(x))).slice(0, 8);
        expect(filterMatches(ranked, tab as keyof typeof words)).toEqual(want);
      }
    }
  });

  it('cuts all to 10 and a tab to 8', () => {
    const many = Array.from({ length: 30 }, (_, i) => lib({ filepath: `/s${i}.wav`, filename: `s${i}`, category_heuristic: 'Snare' }));
    const ranked = rankedMatches(detail, many);
    expect(filterMatches(ranked, 'all')).toHaveLength(10);
    expect(filterMatches(ranked, 'snare')).toHaveLength(8);
  });

  it('searches the library list by name or category, 25 at most', () => {
    const many = Array.from({ length: 40 }, (_, i) => lib({ filepath: `/s${i}.wav`, filename: `s${i}.wav`, category_heuristic: i === 7 ? 'Kick' : 'Snare' }));
    expect(libraryList(many, '')).toHaveLength(25);
    expect(libraryList(many, '  KICK ').map((s) => s.filename)).toEqual(['s7.wav']);
    expect(libraryList(many, 's3').map((s) => s.filename)).toEqual(['s3.wav', 's30.wav', 's31.wav', 's32.wav', 's33.wav', 's34.wav', 's35.wav', 's36.wav', 's37.wav', 's38.wav', 's39.wav']);
  });
});

describe('what the result card shows', () => {
  it.each([
    [5000, '5.00 kHz'],
    [450, '450 Hz'],
    [999.6, '1000 Hz'],
    [0, '—'],
    [undefined, '—'],
  ])('frequency %s is %s', (hz, text) => {
    expect(formatFrequency(hz)).toBe(text);
  });

  it.each([
    [{ stereo_width: null, channels: 2 }, '—'],
    [{ stereo_width: null, channels: 1 }, 'Mono'],
    [{ stereo_width: 0.424, channels: 2 }, '42%'],
  ])('stereo field of %o is %s', (d, text) => {
    expect(stereoText({ filepath: '/a', ...d })).toBe(text);
  });

  // The note under the stereo field comes from the channels, whatever the category says.
  it.each([
    [{ category_heuristic: 'Kick', channels: 2, stereo_width: 0.6 }, 'Stereo Field Active'],
    [{ category_heuristic: 'Hihat', channels: 2, stereo_width: 0.01 }, '🛡️ Mono Centered (Club Safe)'],
    [{ category_heuristic: 'Hihat', channels: 1, stereo_width: null }, 'Mono file'],
    [{ category_heuristic: 'Kick', channels: 2, stereo_width: null }, 'not measured'],
  ])('stereo note of %o is %s', (d, text) => {
    expect(stereoNote({ filepath: '/a', ...d })).toBe(text);
  });

  it.each([
    ['A1', 55, 'A1 (55.0 Hz)'],
    ['', 98.04, '98.0 Hz'],
    ['F#1', null, 'F#1'],
    ['', 0, 'no pitch'],
    [null, null, 'no pitch'],
    ['  ', undefined, 'no pitch'],
  ])('pitch %s / %s Hz reads %s', (note, hz, text) => {
    expect(pitchText(note, hz)).toBe(text);
  });

  it.each([
    [{ band_energy: [{ band: 'Sub', pct: 38 }] }, 'SUB ANCHOR'],
    [{ category_heuristic: 'Bass', band_energy: [{ band: 'Sub', pct: 25 }] }, 'SUB ANCHOR'],
    [{ crest_db: 16, attack_ms: 8 }, 'IMPACT DYNAMICS'],
    [{ brightness_hz: 5000 }, 'HIGH SHEEN'],
    [{ flatness: 0.08, band_energy: [{ band: 'Low', pct: 30 }, { band: 'Low-Mid', pct: 20 }, { band: 'Mid', pct: 20 }] }, 'VINTAGE WARMTH'],
    [{ perc_type: 'wood' }, 'NATURAL TIMBRE'],
    [{}, 'BALANCED'],
  ])('fingerprint of %o is %s', (d, badge) => {
    expect(textureFingerprint({ filepath: '/a', ...d }).badge).toBe(badge);
  });

  it.each([
    [null, 0],
    [{ attack_ms: 2, crest_db: 24, punch: 5 }, 100],
    [{ attack_ms: 50, crest_db: 0, punch: 0 }, 15], // 5 + 0 + 4, held at 15
    [{ attack_ms: 10, crest_db: 12, punch: 2 }, 53], // 20 + 25 + 8
  ])('punch index of %o is %i', (d, index) => {
    expect(punchIndex(d === null ? null : { filepath: '/a', ...d })).toBe(index);
  });
});
