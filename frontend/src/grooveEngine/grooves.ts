// The drum patterns a kit is auditioned with: the 16-pad General MIDI map that
// says what each pad is for, the eleven built-in four-bar grooves written
// against it, the choice of a groove from a style text and the move of a
// groove's hit to the kit pad that really holds that kind of sound.

export interface GrooveEvent {
  step: number;
  padIndex: number;
  velocity: number;
}

export interface Groove {
  id: string;
  name: string;
  genre: string;
  defaultBpm: number;
  bars: number;
  description: string;
  events: GrooveEvent[];
  isCustom?: boolean;
}

export interface GmPad {
  padIndex: number;
  padName: string;
  role: string;
  category: string;
  gmNote: number;
}

const gm = (padIndex: number, role: string, category: string, gmNote: number): GmPad => ({
  padIndex,
  padName: `Pad ${padIndex + 1}`,
  role,
  category,
  gmNote,
});

export const gmPadMap: readonly GmPad[] = [
  gm(0, 'Main Foundation Kick', 'Kick', 36),
  gm(1, 'Main Backbeat Snare', 'Snare', 38),
  gm(2, 'Clap / Layer Snare', 'Clap', 39),
  gm(3, '808 Sub / Bass Anchor', 'Bass', 35),
  gm(4, 'Closed Hi-Hat', 'Hihat', 42),
  gm(5, 'Open Hi-Hat', 'Hihat', 46),
  gm(6, 'Shaker / Tambourine', 'Percussion', 70),
  gm(7, 'Conga / Bongo', 'Percussion', 64),
  gm(8, 'Low Tom / Sub Perc', 'Percussion', 41),
  gm(9, 'Cowbell / Clave', 'Percussion', 56),
  gm(10, 'Crash Cymbal', 'Cymbal', 49),
  gm(11, 'Ride Cymbal / Bell', 'Cymbal', 51),
  gm(12, 'Vocal Chop / Chant', 'Vocal', 53),
  gm(13, 'Synth Stab / Lead', 'Synth', 55),
  gm(14, 'Chord Hit / Pad', 'Synth', 57),
  gm(15, 'Transition FX / Sweep', 'FX', 59),
];

// One bar's lines: which pad, which steps of the bar, at what velocity, and
// optionally in which bars only (1-based).
type Line = { pad: number; steps: number[]; velocity: number | ((step: number, bar: number) => number); bars?: number[] };

const EVEN = [0, 2, 4, 6, 8, 10, 12, 14];
const ALL = Array.from({ length: 16 }, (_, i) => i);
const line = (pad: number, steps: number[], velocity: Line['velocity'], bars?: number[]): Line => ({
  pad,
  steps,
  velocity,
  bars,
});

function build(lines: Line[], bars = 4): GrooveEvent[] {
  const events: GrooveEvent[] = [];
  for (let bar = 1; bar <= bars; bar++) {
    for (const l of lines) {
      if (l.bars && !l.bars.includes(bar)) continue;
      for (const step of l.steps) {
        const velocity = typeof l.velocity === 'function' ? l.velocity(step, bar) : l.velocity;
        events.push({ step: (bar - 1) * 16 + step, padIndex: l.pad, velocity });
      }
    }
  }
  return events;
}

const quarterAccent = (on: number, off: number) => (step: number) => (step % 4 === 0 ? on : off);

const PATTERNS: Record<string, Line[]> = {
  boombap_4bar: [
    line(0, [0], 0.95),
    line(0, [10], 0.85),
    line(0, [14], 0.8, [2, 4]),
    line(1, [4], 0.95),
    line(1, [12], 1),
    line(1, [7], 0.35),
    line(2, [15], 0.65, [4]),
    line(4, EVEN, quarterAccent(0.85, 0.6)),
    line(5, [14], 0.75, [2, 4]),
    line(6, [2], 0.5),
    line(6, [6], 0.55),
    line(6, [10], 0.5),
    line(6, [14], 0.55),
    line(3, [0], 0.8, [1, 3]),
    line(13, [12], 0.65, [1, 3]),
  ],
  trap_4bar: [
    line(0, [0], 1),
    line(3, [0], 0.9),
    line(0, [6], 0.88),
    line(3, [6], 0.85),
    line(0, [11], 0.92, [2, 4]),
    line(0, [14], 0.85, [2, 4]),
    line(1, [8], 1),
    line(2, [8], 0.85),
    line(4, ALL, (step, bar) => (bar === 4 && step >= 12 ? 0.7 : step % 2 === 0 ? 0.8 : 0.55)),
    line(5, [4], 0.75),
    line(5, [12], 0.7),
    line(12, [8], 0.75, [1, 3]),
  ],
  drill_4bar: [
    line(0, [0], 1),
    line(0, [5], 0.85),
    line(0, [11], 0.9),
    line(3, [0], 0.95),
    line(1, [9], 1),
    line(2, [14], 0.75),
    line(4, EVEN, 0.75),
    line(4, [3], 0.55),
    line(4, [7], 0.6),
    line(7, [8], 0.65),
  ],
  afrobeat_4bar: [
    line(0, [0], 1),
    line(0, [6], 0.85),
    line(0, [10], 0.9),
    line(1, [4], 0.9),
    line(1, [12], 0.95),
    line(2, [14], 0.7),
    line(6, ALL, (step) => (step % 4 === 0 || step % 4 === 3 ? 0.85 : 0.45)),
    line(7, [2], 0.75),
    line(7, [7], 0.8),
    line(8, [8], 0.7),
    line(9, [13], 0.75),
  ],
  house_4bar: [
    line(0, [0], 1),
    line(0, [4], 0.98),
    line(0, [8], 1),
    line(0, [12], 0.98),
    line(2, [4], 0.95),
    line(2, [12], 1),
    line(5, [2, 6, 10, 14], 0.85),
    line(
      4,
      ALL.filter((s) => s % 4 !== 2),
      0.55,
    ),
    line(11, EVEN, 0.7, [2, 4]),
  ],
  rnb_4bar: [
    line(0, [0], 0.9),
    line(0, [7], 0.8),
    line(0, [10], 0.75, [2, 4]),
    line(1, [4], 0.85),
    line(1, [12], 0.9),
    line(4, EVEN, 0.65),
    line(4, [3], 0.35),
    line(6, [2], 0.45),
    line(7, [14], 0.55),
  ],
  lofi_4bar: [
    line(0, [0], 0.85),
    line(0, [8], 0.75),
    line(0, [13], 0.7, [2, 4]),
    line(1, [4], 0.8),
    line(1, [12], 0.85),
    line(4, EVEN, quarterAccent(0.7, 0.45)),
    line(6, [10], 0.4),
    line(14, [15], 0.6),
  ],
  pop_club_4bar: [line(0, [0, 6, 8, 14], 1), line(1, [4, 12], 0.9), line(2, [4, 12], 0.7), line(4, EVEN, 0.65)],
  latin_dembow_4bar: [line(0, [0, 8], 1), line(1, [3, 6, 11, 14], 0.9), line(4, EVEN, 0.6), line(7, [2, 7, 10, 15], 0.65)],
  garage_4bar: [
    line(0, [0, 7, 10], 1),
    line(1, [4, 12], 0.95),
    line(4, [0, 3, 6, 8, 11, 14], 0.65),
    line(5, [2, 10], 0.7),
    line(6, [5, 15], 0.5),
  ],
  amapiano_4bar: [
    line(0, [0, 4, 8, 12], 0.8),
    line(2, [4, 12], 0.65),
    line(3, [3, 7, 10, 14], 0.85),
    line(6, [0, 2, 3, 4, 6, 7, 8, 10, 11, 12, 14, 15], 0.6),
  ],
};

const generated = (bpm: number, genre: string) => `${bpm} BPM · four-bar ${genre} kit preview`;

const META: ReadonlyArray<readonly [string, string, string, number, string | null]> = [
  ['boombap_4bar', 'Classic Boom Bap', 'Boom Bap', 90, 'Swung 90 BPM pocket with heavy kick-snare backbeat and ghost rolls.'],
  ['trap_4bar', 'Modern Trap / 808', 'Trap', 140, '140 BPM rolling sub-bass, half-time backbeat, and articulate hi-hat rolls.'],
  ['drill_4bar', 'UK / NY Drill Bounce', 'Drill', 142, '142 BPM syncopated sliding kicks and signature delayed counter-snares.'],
  ['afrobeat_4bar', 'Afrobeat / Amapiano Groove', 'Afrobeat', 112, '112 BPM syncopated polyrhythmic shaker movement and woodblock bounce.'],
  ['house_4bar', 'Classic House / 4-on-Floor', 'House', 124, '124 BPM driving four-on-the-floor kick, offbeat open hat, and backbeat clap.'],
  ['rnb_4bar', 'Neo-Soul / Laid-Back R&B', 'R&B', 85, '85 BPM laid-back swung pocket with rim clicks and organic percussion.'],
  ['lofi_4bar', 'Lo-Fi Chill Hop', 'Lo-Fi', 82, '82 BPM relaxed unquantized swing, dusty kicks, and subtle atmospheric textures.'],
  ['pop_club_4bar', 'Pop / Club', 'Pop / Club', 120, null],
  ['latin_dembow_4bar', 'Reggaeton / Dembow', 'Latin Dembow', 96, null],
  ['garage_4bar', 'UK Garage / 2-Step', 'Garage', 132, null],
  ['amapiano_4bar', 'Amapiano / Log Drum', 'Amapiano', 112, null],
];

export const builtinGrooves: readonly Groove[] = META.map(([id, name, genre, defaultBpm, description]) => ({
  id,
  name,
  genre,
  defaultBpm,
  bars: 4,
  description: description ?? generated(defaultBpm, genre),
  events: build(PATTERNS[id]),
}));

const STYLE_RULES: ReadonlyArray<readonly [RegExp, string]> = [
  [/amapiano|log.drum/, 'amapiano_4bar'],
  [/drill/, 'drill_4bar'],
  [/garage|2.step/, 'garage_4bar'],
  [/latin|dembow|reggaeton|perreo/, 'latin_dembow_4bar'],
  [/afro/, 'afrobeat_4bar'],
  [/pop|club/, 'pop_club_4bar'],
  [/trap/, 'trap_4bar'],
  [/r&b|rnb|neo.soul/, 'rnb_4bar'],
  [/lo.?fi/, 'lofi_4bar'],
  [/house/, 'house_4bar'],
];

export function grooveById(id: string): Groove | undefined {
  return builtinGrooves.find((g) => g.id === id);
}

export function grooveForStyle(style?: string | null): Groove {
  const text = (style ?? '').toLowerCase();
  const rule = STYLE_RULES.find(([pattern]) => pattern.test(text));
  return grooveById(rule?.[1] ?? 'boombap_4bar') ?? builtinGrooves[0];
}

export interface GroovePadSample {
  filepath?: unknown;
  category_heuristic?: unknown;
  perc_type?: unknown;
}

const lowerText = (v: unknown) => (typeof v === 'string' ? v.toLowerCase() : '');

// The kit pad that plays a built-in groove's hit on `padIndex`.
export function resolveGroovePad(padIndex: number, samples: ReadonlyArray<GroovePadSample | null | undefined>): number {
  const entry = gmPadMap[padIndex];
  if (!entry) return padIndex;
  const category = entry.category.toLowerCase();
  if (lowerText(samples[padIndex]?.category_heuristic) === category) return padIndex;
  const matching: number[] = [];
  samples.forEach((s, i) => {
    if (s && lowerText(s.category_heuristic) === category) matching.push(i);
  });
  if (matching.length === 0) return padIndex;
  const prefer = padIndex === 4 ? 'closed' : padIndex === 5 ? 'open' : undefined;
  if (prefer) {
    const preferred = matching.find((i) => lowerText(samples[i]?.perc_type).includes(prefer));
    if (preferred !== undefined) return preferred;
  }
  return matching[0];
}
