// The detail scanner's pure rules: frequency format, pitch classes, harmonic
// compatibility, the texture fingerprint, the punch index and the companion
// matchmaker that scores library sounds against the analysed one.
//
// Every score of a match is measured from the two sounds' stored measures, or
// unknown (null) when one of them lacks the measure; none is a constant of a
// category:
// - Harmonic: the interval between the two measured notes (INTERVAL_SCORES).
// - Separation: a kick against an 808 or bass with both pitches measured,
//   5 points per Hz between the fundamentals (20 Hz apart or more is 100 %);
//   otherwise 50 points per octave between the two spectral centroids (two
//   octaves or more is 100 %).
// - Dynamics: how close the two RMS levels are, 100 % at the same level and
//   5 points less per dB apart.
// - Synergy: 0.4 separation, 0.35 harmonic, 0.25 dynamics, over the scores
//   that are known.
import type { SampleInfo } from './model';

export interface BandEnergy {
  band: string;
  range?: string;
  pct: number;
}

export interface AudioDetail {
  filepath: string;
  filename?: string;
  category_heuristic?: string;
  perc_type?: string | null;
  note?: string;
  pitch_hz?: number | null;
  bpm?: number;
  duration?: number;
  analyzed_seconds?: number;
  channels?: number;
  peak_db?: number;
  rms_db?: number;
  crest_db?: number;
  attack_ms?: number;
  decay_ms?: number;
  punch?: number;
  brightness_hz?: number;
  flatness?: number;
  stereo_width?: number | null;
  band_energy?: BandEnergy[];
  waveform?: number[];
}

export interface TextureFingerprint {
  name: string;
  badge: string;
  color: string;
  description: string;
  recommendation: string;
}

export type Tier = 'S' | 'A' | 'B' | 'C';

// A score from 0 to 100, or null when it could not be measured.
export type Score = number | null;

export interface CompanionMatch {
  sample: SampleInfo;
  role: string;
  synergyScore: Score;
  tier: Tier | null;
  harmonicScore: Score;
  frequencyScore: Score;
  dynamicsScore: Score;
  verdict: string;
}

export type MatchFilter = 'all' | 'snare' | 'bass' | 'hihat' | 'perc';

export const BAND_COLOURS: Record<string, string> = {
  Sub: '#ef4444',
  Low: '#f97316',
  'Low-Mid': '#eab308',
  Mid: '#22c55e',
  High: '#c48c5c',
  Air: '#e6a176',
};
export const bandColour = (band: string) => BAND_COLOURS[band] ?? '#888';

export function formatFrequency(hz: number | null | undefined): string {
  if (!hz) return '—';
  return hz >= 1000 ? `${(hz / 1000).toFixed(2)} kHz` : `${Math.round(hz)} Hz`;
}

const SHARPS: [string, string, number][] = [
  ['C#', 'DB', 1],
  ['D#', 'EB', 3],
  ['F#', 'GB', 6],
  ['G#', 'AB', 8],
  ['A#', 'BB', 10],
];
const NATURALS: Record<string, number> = { C: 0, D: 2, E: 4, F: 5, G: 7, A: 9, B: 11 };

export function notePitchClass(note: string | null | undefined): number | null {
  const t = (note ?? '').trim().toUpperCase();
  if (t === '' || t.startsWith('UNK')) return null;
  for (const [sharp, flat, pc] of SHARPS) if (t.startsWith(sharp) || t.startsWith(flat)) return pc;
  return NATURALS[t[0]] ?? null;
}

const INTERVAL_SCORES = [100, 25, 78, 88, 88, 96, 35];

function harmonicOf(pa: number | null, pb: number | null): Score {
  if (pa === null || pb === null) return null;
  const d = Math.abs(pa - pb) % 12;
  return INTERVAL_SCORES[Math.min(d, 12 - d)];
}

export const harmonicCompatibility = (a: string | null | undefined, b: string | null | undefined) =>
  harmonicOf(notePitchClass(a), notePitchClass(b));

const band = (d: AudioDetail, name: string) => d.band_energy?.find((b) => b.band === name)?.pct ?? 0;

export function textureFingerprint(d: AudioDetail): TextureFingerprint {
  const sub = band(d, 'Sub');
  const low = band(d, 'Low');
  const air = band(d, 'Air');
  const mids = band(d, 'Low-Mid') + band(d, 'Mid');
  const category = d.category_heuristic ?? '';
  if (sub >= 38 || (category === 'Bass' && sub >= 25))
    return {
      name: 'Deep 808 Sub Fundamental',
      badge: 'SUB ANCHOR',
      color: 'from-red-500 to-amber-500',
      description: 'Ultra-pure sub-bass energy concentrated below 60 Hz. Dominant low-end anchor.',
      recommendation: 'Keep strictly centered in mono. Pair with punchy kick that peaks above 65 Hz to avoid frequency masking.',
    };
  if ((d.crest_db ?? 0) >= 16 && (d.attack_ms ?? Infinity) <= 8)
    return {
      name: 'Tight Studio Punch',
      badge: 'IMPACT DYNAMICS',
      color: 'from-cyan-500 to-blue-500',
      description: 'Razor-sharp attack envelope with high dynamic crest factor. Cuts cleanly through dense arrangements.',
      recommendation: 'Ideal primary rhythm driver. Layer with warm analog textures without risk of muddiness.',
    };
  if (air >= 20 || (d.brightness_hz ?? 0) >= 5000)
    return {
      name: 'Crisp Modern Sheen',
      badge: 'HIGH SHEEN',
      color: 'from-amber-400 to-orange-500',
      description: 'Extensive top-end shimmer above 8 kHz with clean midrange scoop. Adds high-fidelity sparkle.',
      recommendation: 'Perfect for top-loop articulation, hi-hats, and rhythmic breath. Safe to widen in the stereo field.',
    };
  if (low >= 30 && mids >= 40 && (d.flatness ?? 1) <= 0.08)
    return {
      name: 'Warm Analog Saturation',
      badge: 'VINTAGE WARMTH',
      color: 'from-orange-500 to-red-500',
      description: 'Rich low-mid harmonic density reminiscent of classic tape machines and analog transformers.',
      recommendation: 'Provides vintage punch. Carve around 300–400 Hz if mixing with heavy keyboards or rhythm guitars.',
    };
  if (category === 'Percussion' || !!d.perc_type)
    return {
      name: 'Organic Acoustic Transient',
      badge: 'NATURAL TIMBRE',
      color: 'from-emerald-500 to-teal-500',
      description: `Organic resonance with non-linear decay characteristic of ${d.perc_type || 'percussive'} materials.`,
      recommendation: 'Great for syncopated polyrhythms and humanized velocity variations.',
    };
  return {
    name: 'Balanced Studio Tone',
    badge: 'BALANCED',
    color: 'from-purple-500 to-indigo-500',
    description: 'Even spectral balance across all frequency bands with predictable transient response.',
    recommendation: 'Versatile utility sample ready for immediate sequencing or custom transient shaping.',
  };
}

export function punchIndex(d: AudioDetail | null): number {
  if (!d) return 0;
  const attack = d.attack_ms ?? 0;
  const attackPoints = attack <= 5 ? 30 : attack <= 15 ? 20 : 5;
  const crestPoints = ((d.crest_db ?? 0) / 24) * 50;
  const punchPoints = Math.min(20, (d.punch || 1) * 4);
  return Math.round(Math.min(100, Math.max(15, attackPoints + crestPoints + punchPoints)));
}

const has = (category: string, ...words: string[]) => words.some((w) => category.includes(w));

// What the scoring asks of a library sound, worked out once per library:
// a new analysis then costs a few comparisons per sound.
const KICK = 1,
  LOW = 2, // 808 or bass
  SNARE = 4,
  TOP = 8, // hi-hat or cymbal
  TAB_SNARE = 16,
  TAB_BASS = 32,
  TAB_HIHAT = 64,
  TAB_PERC = 128;
const TAB_BITS: Record<Exclude<MatchFilter, 'all'>, number> = { snare: TAB_SNARE, bass: TAB_BASS, hihat: TAB_HIHAT, perc: TAB_PERC };

interface LibrarySound {
  sample: SampleInfo;
  category: string; // lower case
  flags: number;
  pitchClass: number | null;
}

// A library has a handful of categories and notes among thousands of
// sounds: each text is worked out once.
const categoryFacts = new Map<string, { category: string; flags: number }>();
const pitchClasses = new Map<string, number | null>();

function factsOf(raw: string) {
  let f = categoryFacts.get(raw);
  if (!f) {
    const c = raw.toLowerCase();
    const flags =
      (has(c, 'kick') ? KICK : 0) |
      (has(c, '808', 'bass') ? LOW : 0) |
      (has(c, 'snare') ? SNARE | TAB_SNARE : 0) |
      (has(c, 'hihat', 'cymbal') ? TOP : 0) |
      (has(c, '808', 'bass', 'sub') ? TAB_BASS : 0) |
      (has(c, 'hat') ? TAB_HIHAT : 0) |
      (has(c, 'perc') ? TAB_PERC : 0);
    f = { category: c, flags };
    categoryFacts.set(raw, f);
  }
  return f;
}

function pitchClassOf(note: string) {
  let pc = pitchClasses.get(note);
  if (pc === undefined) {
    pc = notePitchClass(note);
    pitchClasses.set(note, pc);
  }
  return pc;
}

function librarySound(s: SampleInfo): LibrarySound {
  const f = factsOf(s.category_heuristic || s.category || '');
  return { sample: s, category: f.category, flags: f.flags, pitchClass: pitchClassOf(s.note || 'Unknown') };
}

// The analysed file itself, whatever the letter case of its path.
const isFile = (s: SampleInfo, lowerPath: string) => {
  const p = s.filepath ?? '';
  return p.length === lowerPath.length && p.toLowerCase() === lowerPath;
};

const prepared = new WeakMap<SampleInfo[], LibrarySound[]>();
function prepare(library: SampleInfo[]): LibrarySound[] {
  let out = prepared.get(library);
  if (!out) {
    out = library.map(librarySound);
    prepared.set(library, out);
  }
  return out;
}

// The analysed sound's side of the scores, once per analysis.
interface Analysed {
  detail: AudioDetail;
  category: string;
  kick: boolean;
  low: boolean;
  pitchClass: number | null;
}

function analysed(d: AudioDetail): Analysed {
  const a = (d.category_heuristic ?? '').toLowerCase();
  return {
    detail: d,
    category: a,
    kick: has(a, 'kick'),
    low: has(a, '808', 'bass'),
    pitchClass: notePitchClass(d.note),
  };
}

const positive = (x: number | null | undefined): x is number => typeof x === 'number' && Number.isFinite(x) && x > 0;
// A level the scan measured: a stored 0 dBFS RMS is a row that was never measured.
const level = (x: number | null | undefined): x is number => typeof x === 'number' && Number.isFinite(x) && x < 0;
const clampScore = (x: number) => Math.min(100, Math.max(0, Math.round(x)));

// How far apart the two sounds sit in frequency, and what it was measured from.
export interface Separation {
  score: number;
  basis: 'fundamentals' | 'centroids';
}

export function separationOf(
  a: { kick: boolean; low: boolean; pitchHz?: number | null; centroidHz?: number | null },
  b: { kick: boolean; low: boolean; pitchHz?: number | null; centroidHz?: number | null },
): Separation | null {
  const lowPair = (a.kick && b.low) || (b.kick && a.low);
  if (lowPair && positive(a.pitchHz) && positive(b.pitchHz))
    return { score: clampScore(5 * Math.abs(a.pitchHz - b.pitchHz)), basis: 'fundamentals' };
  if (positive(a.centroidHz) && positive(b.centroidHz))
    return { score: clampScore(50 * Math.abs(Math.log2(a.centroidHz / b.centroidHz))), basis: 'centroids' };
  return null;
}

export function dynamicsOf(rmsA: number | null | undefined, rmsB: number | null | undefined): Score {
  if (!level(rmsA) || !level(rmsB)) return null;
  return clampScore(100 - 5 * Math.abs(rmsA - rmsB));
}

// One library sound scored against the analysed one: numbers only; the texts
// are written for the few matches that are shown.
export interface ScoredSound {
  sample: SampleInfo;
  synergyScore: Score;
  harmonicScore: Score;
  frequencyScore: Score;
  separation: Separation | null;
  dynamicsScore: Score;
  of: LibrarySound;
  against: Analysed;
}

function score(a: Analysed, b: LibrarySound): ScoredSound {
  const harmonicScore = harmonicOf(a.pitchClass, b.pitchClass);
  const separation = separationOf(
    { kick: a.kick, low: a.low, pitchHz: a.detail.pitch_hz, centroidHz: a.detail.brightness_hz },
    { kick: (b.flags & KICK) !== 0, low: (b.flags & LOW) !== 0, pitchHz: b.sample.pitch_hz, centroidHz: b.sample.brightness },
  );
  const frequencyScore = separation?.score ?? null;
  const dynamicsScore = dynamicsOf(a.detail.rms_db, b.sample.rms_db);
  return {
    sample: b.sample,
    synergyScore: synergyOf(frequencyScore, harmonicScore, dynamicsScore),
    harmonicScore,
    frequencyScore,
    separation,
    dynamicsScore,
    of: b,
    against: a,
  };
}

function role(a: string, b: string): string {
  if (has(a, 'kick')) {
    if (has(b, 'snare')) return 'Matched Snare (Pocket Snap)';
    if (has(b, '808', 'bass')) return 'Decoupled 808 Sub Partner';
    if (has(b, 'hihat')) return 'Top Hi-Hat Articulation';
    return 'Percussion Accent';
  }
  if (has(a, '808', 'bass')) {
    if (has(b, 'kick')) return 'Punchy Kick (Sub-Clear)';
    if (has(b, 'snare')) return 'Complementary Snare';
    if (has(b, 'vocal')) return 'Harmonic Vocal Bed';
    return 'Melodic Anchor';
  }
  if (has(a, 'snare')) {
    if (has(b, 'kick')) return 'Foundation Kick';
    if (has(b, 'hihat')) return 'Hi-Hat Counterpoint';
    return 'Secondary Clap / Layer';
  }
  if (has(b, 'kick')) return 'Low-End Foundation';
  if (has(b, 'snare')) return 'Mid-Range Anchor';
  return 'Complementary Timbre';
}

export const tierOf = (synergy: Score): Tier | null =>
  synergy === null ? null : synergy >= 94 ? 'S' : synergy >= 84 ? 'A' : synergy >= 72 ? 'B' : 'C';

// The weighted mean of the scores that are known; null when none is.
export function synergyOf(frequency: Score, harmonic: Score, dynamics: Score): Score {
  let sum = 0;
  let weight = 0;
  for (const [x, w] of [
    [frequency, 0.4],
    [harmonic, 0.35],
    [dynamics, 0.25],
  ] as const) {
    if (x === null) continue;
    sum += w * x;
    weight += w;
  }
  return weight === 0 ? null : clampScore(sum / weight);
}

// A score as the cards show it.
export const scoreText = (x: Score) => (x === null ? '—' : `${x}%`);
export const badgeText = (m: CompanionMatch) => (m.tier === null ? 'UNMEASURED' : `${m.tier}-TIER ${m.synergyScore}%`);

function verdictTail(m: ScoredSound): string {
  const d = m.against.detail;
  if (m.separation && m.separation.score < 50)
    return m.separation.basis === 'fundamentals'
      ? 'Caution: Sub frequencies overlap. Use collision guard.'
      : 'Caution: both sounds sit in the same frequency range.';
  if (m.harmonicScore !== null && m.harmonicScore >= 95)
    return `Perfect tonal lock with Root ${d.note ?? ''} & ${m.sample.note || 'Unknown'}. Acoustic pocket clear.`;
  return m.separation ? 'Complementary acoustic separation.' : 'Frequency separation not measured.';
}

function described(m: ScoredSound): CompanionMatch {
  const tier = tierOf(m.synergyScore);
  const head = tier === null ? 'Synergy not measured' : `${tier}-Tier Synergy (${m.synergyScore}%)`;
  return {
    sample: m.sample,
    role: role(m.against.category, m.of.category),
    synergyScore: m.synergyScore,
    tier,
    harmonicScore: m.harmonicScore,
    frequencyScore: m.frequencyScore,
    dynamicsScore: m.dynamicsScore,
    verdict: `${head} — ${verdictTail(m)}`,
  };
}

export const companionMatch = (d: AudioDetail, s: SampleInfo): CompanionMatch => described(score(analysed(d), librarySound(s)));

// Every other library sound scored and sorted once per analysed file and
// library; the tabs only filter this list. Scores are whole numbers from 0
// to 100, so the sort is a pass into one bucket per score (the unmeasured
// last), which keeps the library's order among equal scores.
export function rankedMatches(d: AudioDetail | null, library: SampleInfo[]): ScoredSound[] {
  if (!d || library.length === 0) return [];
  const a = analysed(d);
  const self = d.filepath.toLowerCase();
  const buckets: ScoredSound[][] = Array.from({ length: 101 }, () => []);
  const unmeasured: ScoredSound[] = [];
  for (const b of prepare(library)) {
    if (isFile(b.sample, self)) continue;
    const m = score(a, b);
    if (m.synergyScore === null) unmeasured.push(m);
    else buckets[m.synergyScore].push(m);
  }
  const out: ScoredSound[] = [];
  for (let i = 100; i >= 0; i--) for (const m of buckets[i]) out.push(m);
  for (const m of unmeasured) out.push(m);
  return out;
}

export function filterMatches(ranked: ScoredSound[], tab: MatchFilter): CompanionMatch[] {
  if (tab === 'all') return ranked.slice(0, 10).map(described);
  const bit = TAB_BITS[tab];
  const out: CompanionMatch[] = [];
  for (const m of ranked) {
    if (m.of.flags & bit) out.push(described(m));
    if (out.length === 8) break;
  }
  return out;
}

export function libraryList(library: SampleInfo[], search: string): SampleInfo[] {
  const q = search.trim().toLowerCase();
  if (q === '') return library.slice(0, 25);
  return library
    .filter((s) => (s.filename ?? '').toLowerCase().includes(q) || (s.category_heuristic ?? '').toLowerCase().includes(q))
    .slice(0, 25);
}

export const attackWord = (ms: number) => (ms <= 8 ? 'lightning snap' : ms <= 25 ? 'punchy knock' : 'smooth rolling');
export const decayWord = (ms: number) => (ms <= 140 ? 'tight choke' : ms <= 500 ? 'natural decay' : 'sustained boom');

// What the channels say about the stereo image, from the file, never from its category.
export function stereoNote(d: AudioDetail): string {
  if (d.channels === 1) return 'Mono file';
  if (typeof d.stereo_width !== 'number') return 'not measured';
  // Judged from the measured side energy, never from the category: under 5 %
  // side the sound stays centred when a club sums it to mono.
  return d.stereo_width < 0.05 ? '🛡️ Mono Centered (Club Safe)' : 'Stereo Field Active';
}

// A pitch as the views show it: the note and its measured Hz, "no pitch" when none was measured.
export function pitchText(note: string | null | undefined, hz: number | null | undefined): string {
  const n = (note ?? '').trim();
  const measured = typeof hz === 'number' && hz > 0 ? `${hz.toFixed(1)} Hz` : '';
  if (n && measured) return `${n} (${measured})`;
  return n || measured || 'no pitch';
}

export function stereoText(d: AudioDetail): string {
  if (typeof d.stereo_width === 'number') return `${Math.round(d.stereo_width * 100)}%`;
  return d.channels === 1 ? 'Mono' : '—';
}
