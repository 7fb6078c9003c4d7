// The fixed choices of the generate view: curation modes, kit modes, kit
// types and the direction chips, with the texts the view shows for them.
export type CurationMode = 'short_one_shots' | 'extended_samples' | 'loops_and_truncate';
export type KitType = 'standard' | 'percussion';

export interface CurationChoice {
  label: string;
  mode: CurationMode;
  cap: number;
  text: string;
}

export const CURATION_CHOICES: readonly CurationChoice[] = [
  {
    label: '⚡ Short One-Shots (~2.0s)',
    mode: 'short_one_shots',
    cap: 2,
    text: 'Strict one-shots only. Blocks loops & auto-truncates any sample over ~2s with a clean cosine fade.',
  },
  {
    label: '🎵 Extended Samples (≤8.0s)',
    mode: 'extended_samples',
    cap: 8,
    text: 'Allows longer vocal chops, chord swells, and sustained 808 tails up to 8 seconds.',
  },
  {
    label: '✂️ Loops & Auto-Truncate (~2.0s)',
    mode: 'loops_and_truncate',
    cap: 2,
    text: 'Targets loops & long stems and automatically chops them at the first transient to ~2s one-shots.',
  },
];

export const KIT_MODE_CHOICES = [
  {
    mode: 'mpce_64',
    label: ' 64-Zone MPCe Mode',
    text: '16 pads × 4 position-sensed quadrants (64 zones). Live III & MPC XL.',
  },
  { mode: 'clip_8x8', label: ' 8×8 Clip Matrix', text: '64-slot performance matrix with Follow Actions & Row launch tempos.' },
  {
    mode: 'standard_16',
    label: ' 16-Pad Classic Kit',
    text: 'Universal 4×4 drum kit for One, X, Key, Live II, MPC Beats, Desktop.',
  },
] as const;

export const KIT_TYPE_CHOICES: ReadonlyArray<readonly [KitType, string, string]> = [
  [
    'standard',
    'Standard Drum Kit',
    'Full 16-pad beat kit: kicks, snares, hats, percs — optionally bass, synths, vocals, and loops.',
  ],
  [
    'percussion',
    'Percussion Kit',
    'Hand-percussion ensemble: congas, bongos, shakers, tambs, cowbells, toms, rims, claps — max timbre variety, no kicks or melodic sounds.',
  ],
];

export const DIRECTION_CHIPS: Readonly<Record<KitType, readonly string[]>> = {
  standard: [
    'Boom Bap / Lofi',
    'Dynamic Soul / R&B',
    'Modern Trap / Drill',
    'Synthwave / Retro',
    'Raw Cratez / Vintage Sampling',
    'Dark Parallax / Cinematic',
    'Expressive Multi-Layer Kit',
  ],
  percussion: [
    'Afro-Cuban Congas & Bongos',
    'Brazilian Samba Batucada',
    'West African Djembe Ensemble',
    'Latin Salsa Percussion',
    'Trap Perc Toolkit',
    'Dusty Foley & Found Percussion',
    'Reggaeton / Dembow Percs',
  ],
};

export const STEPS = ['Choose sounds', 'Match a sample', 'Play & export'] as const;
