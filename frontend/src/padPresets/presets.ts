// The interface's pad-layout model: its own copy of the seven built-in
// layouts, the user's layouts and the active id in browser storage, the
// synchronisation with the engine's preset store, default layers and choke
// groups, and the client-side re-laying of a kit's pads along a layout.
// Layouts stay usable when the engine cannot be reached.
import type { SoundRecord } from '../engine/sound';

export interface PadLayerDefinition {
  layer_index: number;
  role: string;
  category: string;
  keyword_hint: string;
  vel_start: number;
  vel_end: number;
  active: boolean;
}

export interface PadSlotDefinition {
  pad_index: number;
  pad_name: string;
  role: string;
  category: string;
  keyword_hint?: string | null;
  gm_note: number;
  play_mode?: string | null;
  layers?: PadLayerDefinition[] | null;
  mute_group?: number | null;
}

export interface PadTopographyPreset {
  id: string;
  name: string;
  platform: string;
  description: string;
  is_builtin: boolean;
  slots: PadSlotDefinition[];
}

export interface PadPresetList {
  presets: PadTopographyPreset[];
  activeId: string;
  activePreset: PadTopographyPreset;
}

export const USER_PRESETS_KEY = 'mpc_pad_topography_presets_v1';
export const ACTIVE_PRESET_KEY = 'mpc_pad_topography_active_id';
export const ONBOARDED_KEY = 'mpc_pad_topography_onboarded_v1';
export const DEFAULT_PRESET_ID = 'mpc-standard';

export function defaultLayers(category: string, role?: string | null, keywordHint?: string | null): PadLayerDefinition[] {
  const c = category;
  return [
    { layer_index: 0, role: role || `${c} Main`, category: c, keyword_hint: keywordHint || 'punch', vel_start: 0, vel_end: 127, active: true },
    { layer_index: 1, role: `${c} Top / Click`, category: c, keyword_hint: 'click', vel_start: 64, vel_end: 127, active: false },
    { layer_index: 2, role: `${c} Sub / Body`, category: c, keyword_hint: 'sub', vel_start: 32, vel_end: 96, active: false },
    { layer_index: 3, role: `${c} Ghost / Alt`, category: c, keyword_hint: 'ghost', vel_start: 96, vel_end: 127, active: false },
  ];
}

export function slotLayers(slot: PadSlotDefinition): PadLayerDefinition[] {
  if (Array.isArray(slot.layers) && slot.layers.length === 4) return slot.layers;
  return defaultLayers(slot.category, slot.role, slot.keyword_hint);
}

export function defaultMuteGroup(slot: Pick<PadSlotDefinition, 'category' | 'role' | 'mute_group'>): number {
  if (typeof slot.mute_group === 'number') return slot.mute_group;
  const category = (slot.category ?? '').toLowerCase();
  const role = (slot.role ?? '').toLowerCase();
  if (category === 'hihat' || role.includes('hat')) return 1;
  if (category === 'bass' || role.includes('808') || role.includes('sub')) return 2;
  if (category === 'vocal' || category === 'loop' || role.includes('chop') || role.includes('chant')) return 3;
  return 0;
}

type Row = readonly [role: string, category: string, hint: string, gm: number, mute?: number];

function slots(rows: readonly Row[], ownGroups = false): PadSlotDefinition[] {
  return rows.map(([role, category, keyword_hint, gm_note, mute], pad_index) => {
    const slot: PadSlotDefinition = { pad_index, pad_name: `Pad ${pad_index + 1}`, role, category, keyword_hint, gm_note };
    if (ownGroups) {
      slot.mute_group = mute ?? 0;
    } else {
      const derived = defaultMuteGroup(slot);
      if (derived > 0) slot.mute_group = derived;
    }
    return slot;
  });
}

const STANDARD: readonly Row[] = [
  ['Main Foundation Kick', 'Kick', 'kick', 36],
  ['Main Backbeat Snare', 'Snare', 'snare', 38],
  ['Clap / Layer Snare', 'Clap', 'clap', 39],
  ['808 Sub / Bass Anchor', 'Bass', '808', 35],
  ['Closed Hi-Hat', 'Hihat', 'closed', 42],
  ['Open Hi-Hat', 'Hihat', 'open', 46],
  ['Shaker / Tambourine', 'Percussion', 'shaker', 70],
  ['Conga / Bongo', 'Percussion', 'conga', 64],
  ['Low Tom / Sub Perc', 'Percussion', 'tom', 41],
  ['Cowbell / Clave', 'Percussion', 'cowbell', 56],
  ['Crash Cymbal', 'Cymbal', 'crash', 49],
  ['Ride Cymbal / Bell', 'Cymbal', 'ride', 51],
  ['Vocal Chop / Chant', 'Vocal', 'vocal', 53],
  ['Synth Stab / Lead', 'Synth', 'synth', 55],
  ['Chord Hit / Melodic Loop', 'Melodic', 'chord', 57],
  ['Transition FX / Sweep', 'FX', 'sweep', 59],
];

const ADJACENT_GROUPS = [0, 2, 0, 0, 1, 1, 0, 0, 0, 0, 0, 0, 3, 0, 0, 0];
const ADJACENT: readonly Row[] = ([
  ['Main Foundation Kick', 'Kick', 'kick', 36],
  ['808 Sub / Bass Anchor', 'Bass', '808', 35],
  ['Main Backbeat Snare', 'Snare', 'snare', 38],
  ['Crisp Hand Clap', 'Clap', 'clap', 39],
  ...STANDARD.slice(4),
] as Row[]).map((row, i): Row => [row[0], row[1], row[2], row[3], ADJACENT_GROUPS[i]]);

const FPC: readonly Row[] = [
  ['Kick 1 (Low Punch)', 'Kick', 'kick', 36],
  ['Snare 1 (Main Crack)', 'Snare', 'snare', 38],
  ['Closed Hi-Hat', 'Hihat', 'closed', 42],
  ['Hand Clap', 'Clap', 'clap', 39],
  ['Kick 2 / 808 Sub', 'Bass', '808', 35],
  ['Snare 2 / Rimshot', 'Snare', 'rim', 40],
  ['Open Hi-Hat', 'Hihat', 'open', 46],
  ['Ride Cymbal', 'Cymbal', 'ride', 51],
  ['Floor / Low Tom', 'Percussion', 'tom', 41],
  ['Mid Tom / Conga', 'Percussion', 'conga', 45],
  ['High Tom / Timbale', 'Percussion', 'perc', 50],
  ['Crash Cymbal', 'Cymbal', 'crash', 49],
  ['Percussion 1 (Shaker)', 'Percussion', 'shaker', 69],
  ['Tambourine / Snap', 'Percussion', 'tambourine', 54],
  ['Vocal Chant / FX', 'Vocal', 'vocal', 53],
  ['Synth Stab / Chord', 'Synth', 'synth', 55],
];

const DMD: readonly Row[] = [
  ['Kick 1 (C1)', 'Kick', 'kick', 36],
  ['Side Stick / Rim (C#1)', 'Percussion', 'rim', 37],
  ['Main Snare (D1)', 'Snare', 'snare', 38],
  ['Hand Clap (D#1)', 'Clap', 'clap', 39],
  ['Snare 2 / Layer (E1)', 'Snare', 'snare', 40],
  ['808 Sub / Bass (F1)', 'Bass', '808', 35],
  ['Closed Hi-Hat (F#1)', 'Hihat', 'closed', 42],
  ['Low Tom (G1)', 'Percussion', 'tom', 43],
  ['Pedal / Half Hat (G#1)', 'Hihat', 'hat', 44],
  ['Mid Tom / Conga (A1)', 'Percussion', 'conga', 45],
  ['Open Hi-Hat (A#1)', 'Hihat', 'open', 46],
  ['Crash Cymbal (B1)', 'Cymbal', 'crash', 49],
  ['Ride Cymbal (C2)', 'Cymbal', 'ride', 51],
  ['Vocal Chant (C#2)', 'Vocal', 'vocal', 53],
  ['Synth / Key Stab (D2)', 'Synth', 'synth', 55],
  ['Transition FX / Sweep (D#2)', 'FX', 'sweep', 59],
];

const RACK: readonly Row[] = [
  ['Main Kick', 'Kick', 'kick', 36],
  ['808 Sub Bass', 'Bass', '808', 35],
  ['Main Snare', 'Snare', 'snare', 38],
  ['Clap', 'Clap', 'clap', 39],
  ['Closed Hat 1', 'Hihat', 'closed', 42],
  ['Closed Hat 2 (Tick)', 'Hihat', 'hat', 44],
  ['Open Hat', 'Hihat', 'open', 46],
  ['Shaker / Shuffler', 'Percussion', 'shaker', 70],
  ['Low Perc / Tom', 'Percussion', 'tom', 41],
  ['Bongo / Conga', 'Percussion', 'conga', 64],
  ['Crash Cymbal', 'Cymbal', 'crash', 49],
  ['Ride / Splash', 'Cymbal', 'ride', 51],
  ['Vocal Chop', 'Vocal', 'vocal', 53],
  ['Synth Stab', 'Synth', 'synth', 55],
  ['Melodic / Guitar Riff', 'Melodic', 'melody', 57],
  ['Downlifter / FX Sweep', 'FX', 'sweep', 59],
];

const TRAP: readonly Row[] = [
  ['Hard Punch Kick', 'Kick', 'punch', 36],
  ['808 Sub (Tuned Anchor)', 'Bass', '808', 35],
  ['Crisp Trap Clap', 'Clap', 'clap', 39],
  ['Layer / Ghost Snare', 'Snare', 'snare', 38],
  ['Fast Rolling Closed Hat', 'Hihat', 'closed', 42],
  ['Sizzle Open Hat', 'Hihat', 'open', 46],
  ['Delayed Counter Snare', 'Snare', 'snare', 40],
  ['Trap Perc / Rim Accent', 'Percussion', 'rim', 37],
  ['Sub Drop / Low Tom', 'Percussion', 'tom', 41],
  ['Triangle / Clave Ping', 'Percussion', 'triangle', 56],
  ['Crash Cymbal', 'Cymbal', 'crash', 49],
  ['Reverse Cymbal / Riser', 'FX', 'riser', 58],
  ['Vocal Chant / Hey!', 'Vocal', 'chant', 53],
  ['Synth Pluck / Lead', 'Synth', 'pluck', 55],
  ['Guitar Riff / Melody Stem', 'Melodic', 'guitar', 57],
  ['Laser / Transition FX', 'FX', 'laser', 59],
];

const BOOMBAP: readonly Row[] = [
  ['Heavy Vinyl Kick', 'Kick', 'kick', 36],
  ['Cracking Vinyl Snare', 'Snare', 'snare', 38],
  ['Ghost Snare / Roll', 'Snare', 'ghost', 40],
  ['Upright Bass / Sub', 'Bass', 'bass', 35],
  ['Vinyl Closed Hat', 'Hihat', 'closed', 42],
  ['Offbeat Open Hat', 'Hihat', 'open', 46],
  ['Live Shaker Pulse', 'Percussion', 'shaker', 70],
  ['Tambourine Slap', 'Percussion', 'tambourine', 54],
  ['Conga Low', 'Percussion', 'conga', 64],
  ['Conga High Slap', 'Percussion', 'conga', 63],
  ['Bongo / Woodblock', 'Percussion', 'bongo', 60],
  ['Vintage Ride Cymbal', 'Cymbal', 'ride', 51],
  ['Vocal Dialogue Chop', 'Vocal', 'vocal', 53],
  ['Rhodes / Piano Hit', 'Melodic', 'chord', 55],
  ['Horn / Brass Stab', 'Melodic', 'horn', 57],
  ['Vinyl Crackle / Scratch', 'FX', 'scratch', 59],
];

const preset = (
  id: string,
  name: string,
  platform: string,
  description: string,
  slotList: PadSlotDefinition[],
): PadTopographyPreset => ({ id, name, platform, description, is_builtin: true, slots: slotList });

export const builtinPadPresets: readonly PadTopographyPreset[] = [
  preset(
    'mpc-standard',
    'Hardware Pad Standard',
    'mpc',
    'Hardware 16-pad drum standard (Pad 1 Kick, Pad 2 Snare, Pad 4 808, Pads 5-6 Hats, Pads 13-16 Stems/FX).',
    slots(STANDARD),
  ),
  preset(
    'mpc-808-adjacent',
    'Hardware Live (808 Next to Kick)',
    'mpc',
    'Proximity layout: Pad 1 Kick, Pad 2 808 Sub-Bass, Pad 3 Snare, Pad 4 Clap, Pads 5-6 Closed/Open Hats, Pad 7 Shaker.',
    slots(ADJACENT, true),
  ),
  preset(
    'fl-fpc-standard',
    'FL Studio (FPC Standard)',
    'flstudio',
    'Factory layout for FL Studio Fruity Pad Controller (FPC). Bottom-left kick, interleaved hats, claps, and tom columns.',
    slots(FPC),
  ),
  preset(
    'logic-dmd-standard',
    'Logic Pro (Drum Machine Designer)',
    'logic',
    'Apple Logic Pro Drum Machine Designer (DMD) General MIDI kit layout. Direct 1:1 mapping with Quick Sampler cells.',
    slots(DMD),
  ),
  preset(
    'live-drum-rack',
    'Ableton Live (Drum Rack)',
    'live',
    'Ableton Live 16-pad Drum Rack standard. Low-end foundation on bottom rows, percs and melodic triggers on upper rows.',
    slots(RACK),
  ),
  preset(
    'trap-808-lead',
    'Modern Trap & 808 Heavy',
    'universal',
    'High-octane Trap layout. 808 sub placed adjacent to kick (Pad 2) for rapid finger drumming and slide articulation.',
    slots(TRAP),
  ),
  preset(
    'boombap-classic',
    'Classic Boom Bap Vinyl',
    'universal',
    'Swung Golden Age 90 BPM pocket. Heavy vinyl kick and crack snare, rimshot, shakers, conga slaps, and upright bass.',
    slots(BOOMBAP),
  ),
];

// --- Browser storage ---------------------------------------------------------

export function loadUserPresets(): PadTopographyPreset[] {
  try {
    const raw = localStorage.getItem(USER_PRESETS_KEY);
    if (raw === null) return [];
    const list = JSON.parse(raw) as unknown;
    return Array.isArray(list) ? (list as PadTopographyPreset[]) : [];
  } catch {
    return [];
  }
}

function writeUserPresets(list: PadTopographyPreset[]): void {
  try {
    localStorage.setItem(USER_PRESETS_KEY, JSON.stringify(list));
  } catch {
    // a refused write leaves the engine's copy as the only one
  }
}

export function storeUserPreset(p: PadTopographyPreset): void {
  writeUserPresets([...loadUserPresets().filter((u) => u?.id !== p.id), { ...p, is_builtin: false }]);
}

export function removeUserPreset(id: string): void {
  writeUserPresets(loadUserPresets().filter((u) => u?.id !== id));
}

export function loadActivePresetId(): string {
  try {
    return localStorage.getItem(ACTIVE_PRESET_KEY) || DEFAULT_PRESET_ID;
  } catch {
    return DEFAULT_PRESET_ID;
  }
}

export function storeActivePresetId(id: string): void {
  try {
    localStorage.setItem(ACTIVE_PRESET_KEY, id);
  } catch {
    // kept in memory by the caller
  }
}

export function hasUserPresets(): boolean {
  return loadUserPresets().length > 0;
}

export function isPadLayoutOnboarded(): boolean {
  try {
    return localStorage.getItem(ONBOARDED_KEY) === 'true';
  } catch {
    return false;
  }
}

export function markPadLayoutOnboarded(): void {
  try {
    localStorage.setItem(ONBOARDED_KEY, 'true');
  } catch {
    // asked again next time
  }
}

// --- Re-laying a kit along a layout --------------------------------------------

type Sample = SoundRecord;

const lowerField = (s: Sample, ...keys: string[]) => {
  for (const key of keys) {
    const v = s[key];
    if (typeof v === 'string' && v !== '') return v.toLowerCase();
  }
  return '';
};

const anyOf = (text: string, words: string[]) => words.some((w) => text.includes(w));

export function sampleFitsSlot(sample: Sample, slotCategory: string): boolean {
  const c = lowerField(sample, 'category_heuristic', 'instrument_category');
  const n = lowerField(sample, 'filename', 'name');
  const k = (slotCategory ?? '').toLowerCase();
  switch (k) {
    case 'any':
      return true;
    case 'kick':
      return (c.includes('kick') || anyOf(n, ['kick', 'bd_', 'bd.'])) && !n.includes('snare');
    case 'snare':
      return c.includes('snare') || anyOf(n, ['snare', 'sd_', 'sd.']);
    case 'clap':
      return c.includes('clap') || anyOf(n, ['clap', 'cp_', 'snap']);
    case 'bass':
      return anyOf(c, ['808', 'bass', 'sub']) || anyOf(n, ['808', 'sub']);
    case 'hihat':
      return anyOf(c, ['hat', 'hihat']) || anyOf(n, ['hh_', 'hat']);
    case 'cymbal':
      return anyOf(c, ['cymbal', 'crash', 'ride']) || anyOf(n, ['crash', 'ride']);
    case 'vocal':
      return c.includes('vocal') || anyOf(n, ['vox', 'chant', 'vocal']);
    case 'synth':
    case 'melodic':
      return anyOf(c, ['synth', 'loop', 'melodic']) || anyOf(n, ['guitar', 'riff', 'chord']);
    case 'fx':
      return anyOf(c, ['fx', 'sweep']) || anyOf(n, ['fx', 'sweep']);
    default:
      return c.includes(k) || n.includes(k);
  }
}

export function applyPresetToSamples<T extends Sample>(
  samples: T[],
  p: PadTopographyPreset | null | undefined,
): Array<T & { pad_index: number }> {
  if (!samples || samples.length === 0 || !p || !Array.isArray(p.slots) || p.slots.length === 0)
    return samples as Array<T & { pad_index: number }>;
  const pads: Array<(T & { pad_index: number }) | undefined> = new Array(16).fill(undefined);
  const used = new Set<unknown>();
  for (const slot of p.slots) {
    if (!(slot.pad_index < 16) || slot.pad_index < 0 || pads[slot.pad_index]) continue;
    const sample = samples.find((s) => !used.has(s.filepath) && sampleFitsSlot(s, slot.category));
    if (!sample) continue;
    pads[slot.pad_index] = { ...sample, pad_index: slot.pad_index };
    used.add(sample.filepath);
  }
  let next = 0;
  for (const sample of samples) {
    if (used.has(sample.filepath)) continue;
    while (next < 16 && pads[next]) next++;
    if (next >= 16) break;
    pads[next] = { ...sample, pad_index: next };
    used.add(sample.filepath);
  }
  return pads.filter((s): s is T & { pad_index: number } => s !== undefined);
}

export function platformTag(platform: string | undefined): string {
  switch (platform) {
    case 'mpc':
      return 'MPC';
    case 'flstudio':
      return 'FL STUDIO';
    case 'logic':
      return 'LOGIC PRO';
    case 'live':
      return 'LIVE';
    default:
      return 'PRESET';
  }
}
