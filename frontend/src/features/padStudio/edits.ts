// The pad-layout studio's edits of a working copy, as plain functions: the
// fork of a built-in on its first change, cell and pad edits, swaps, macros
// and the catalogue operations. Every function returns a new preset and
// leaves its argument as it was.
import {
  builtinPadPresets,
  defaultLayers,
  defaultMuteGroup,
  slotLayers,
  type PadLayerDefinition,
  type PadSlotDefinition,
  type PadTopographyPreset,
} from '../../padPresets/presets';

export const CELL_POSITIONS = [
  { name: 'Top-Left', short: 'TL', selector: 'Top-L' },
  { name: 'Top-Right', short: 'TR', selector: 'Top-R' },
  { name: 'Bot-Left', short: 'BL', selector: 'Bot-L' },
  { name: 'Bot-Right', short: 'BR', selector: 'Bot-R' },
] as const;

// Pad 1 sits bottom left, as on the hardware.
export const MATRIX_ROWS = [
  [12, 13, 14, 15],
  [8, 9, 10, 11],
  [4, 5, 6, 7],
  [0, 1, 2, 3],
] as const;

export const platformFilters = [
  { id: 'all', label: 'All Layouts' },
  { id: 'mpc', label: 'Hardware / Standalone' },
  { id: 'flstudio', label: 'FL Studio (FPC)' },
  { id: 'logic', label: 'Logic Pro (DMD)' },
  { id: 'live', label: 'Ableton Live' },
  { id: 'universal', label: 'Universal Styles' },
  { id: 'custom', label: 'User Custom' },
] as const;

export const targetChoices = [
  { id: 'mpc', label: 'MPC Standalone Hardware' },
  { id: 'flstudio', label: 'FL Studio (FPC)' },
  { id: 'logic', label: 'Logic Pro (DMD)' },
  { id: 'live', label: 'Ableton Live (Rack)' },
  { id: 'universal', label: 'Universal Genre Style' },
  { id: 'custom', label: 'Custom User Preset' },
] as const;

export function filterPresets(presets: readonly PadTopographyPreset[], filter: string): PadTopographyPreset[] {
  if (filter === 'all') return [...presets];
  if (filter === 'custom') return presets.filter((p) => !p.is_builtin);
  return presets.filter((p) => p.platform === filter);
}

export const instrumentPalette = [
  { id: 'Kick', label: 'Kick Drum' },
  { id: 'Bass', label: '808 / Bass' },
  { id: 'Snare', label: 'Snare Drum' },
  { id: 'Clap', label: 'Hand Clap / Snap' },
  { id: 'Hihat', label: 'Closed Hi-Hat' },
  { id: 'Hihat-Open', label: 'Open Hi-Hat' },
  { id: 'Shaker', label: 'Shaker / Tambourine' },
  { id: 'Percussion', label: 'Perc / Conga / Tom' },
  { id: 'Cymbal', label: 'Crash Cymbal' },
  { id: 'Ride', label: 'Ride Cymbal / Bell' },
  { id: 'Vocal', label: 'Vocal Chop / Chant' },
  { id: 'Synth', label: 'Synth Stab / Lead' },
  { id: 'Melodic', label: 'Melodic / Guitar Riff' },
  { id: 'FX', label: 'Transition FX / Sweep' },
  { id: 'Any', label: 'Any Sound / Sample' },
] as const;

export const oneClickInstruments = [
  { id: 'Kick', label: 'Kick' },
  { id: 'Bass', label: '808/Bass' },
  { id: 'Snare', label: 'Snare' },
  { id: 'Clap', label: 'Clap' },
  { id: 'Hihat', label: 'Closed Hat' },
  { id: 'Hihat-Open', label: 'Open Hat' },
  { id: 'Shaker', label: 'Shaker' },
  { id: 'Percussion', label: 'Perc/Tom' },
  { id: 'Cymbal', label: 'Cymbal' },
  { id: 'Vocal', label: 'Vocal Chop' },
  { id: 'Synth', label: 'Synth' },
  { id: 'FX', label: 'FX Sweep' },
] as const;

export interface InstrumentDefaults {
  role: string;
  hint: string;
  gm: number;
  choke: number;
}

const DEFAULTS: Record<string, InstrumentDefaults> = {
  Kick: { role: 'Main Foundation Kick', hint: 'kick', gm: 36, choke: 0 },
  Bass: { role: '808 Sub / Bass Anchor', hint: '808', gm: 35, choke: 2 },
  Snare: { role: 'Main Backbeat Snare', hint: 'snare', gm: 38, choke: 0 },
  Clap: { role: 'Crisp Hand Clap', hint: 'clap', gm: 39, choke: 0 },
  Hihat: { role: 'Closed Hi-Hat', hint: 'closed', gm: 42, choke: 1 },
  'Hihat-Open': { role: 'Open Hi-Hat', hint: 'open', gm: 46, choke: 1 },
  Shaker: { role: 'Shaker / Tambourine', hint: 'shaker', gm: 70, choke: 0 },
  Percussion: { role: 'Perc / Conga / Tom', hint: 'perc', gm: 64, choke: 0 },
  Tom: { role: 'Floor / Low Tom', hint: 'tom', gm: 41, choke: 0 },
  Cymbal: { role: 'Crash Cymbal', hint: 'crash', gm: 49, choke: 0 },
  Ride: { role: 'Ride Cymbal / Bell', hint: 'ride', gm: 51, choke: 0 },
  Vocal: { role: 'Vocal Chop / Chant', hint: 'vocal', gm: 53, choke: 3 },
  Synth: { role: 'Synth Stab / Lead', hint: 'synth', gm: 55, choke: 0 },
  Melodic: { role: 'Melodic / Guitar Riff', hint: 'melody', gm: 57, choke: 0 },
  FX: { role: 'Transition FX / Sweep', hint: 'sweep', gm: 59, choke: 0 },
  Any: { role: 'Any Sound / Sample', hint: 'any', gm: 60, choke: 0 },
};

export function instrumentDefaults(id: string): InstrumentDefaults {
  return Object.hasOwn(DEFAULTS, id) ? DEFAULTS[id] : { role: `${id} Sound`, hint: id.toLowerCase(), gm: 60, choke: 0 };
}

export function cellLabel(layer: Pick<PadLayerDefinition, 'active' | 'category' | 'role'>): string {
  if (!layer.active) return 'Empty';
  const c = layer.category || 'Any';
  const r = (layer.role ?? '').toLowerCase();
  if (c === 'Hihat-Open' || r.includes('open hat') || r.includes('open hi-hat')) return 'Open Hat';
  if (c === 'Hihat' || r.includes('hat')) return 'Hihat';
  switch (c) {
    case 'Bass':
      return r.includes('808') ? '808' : 'Bass';
    case 'Clap':
    case 'Snare':
    case 'Kick':
    case 'Vocal':
    case 'Synth':
    case 'Melodic':
    case 'FX':
      return c;
    case 'Percussion':
      return ['Shaker', 'Tom', 'Conga', 'Bongo'].find((w) => r.includes(w.toLowerCase())) ?? 'Perc';
    case 'Cymbal':
      return r.includes('ride') ? 'Ride' : 'Cymbal';
    default:
      return c;
  }
}

export const TRIGGER_MODES = [
  { mode: 'simultaneous', label: 'Stack', title: 'All active layers fire together' },
  { mode: 'velocity', label: 'Vel Split', title: 'Switches layers by velocity' },
  { mode: 'roundrobin', label: 'Cycle', title: 'Cycles 1-4 on each strike' },
  { mode: 'random', label: 'Random', title: 'Random layer per strike' },
] as const;

export function triggerTag(slot: PadSlotDefinition): string {
  switch (slot.play_mode) {
    case 'velocity':
      return 'VEL';
    case 'roundrobin':
      return 'RR';
    case 'random':
      return 'RND';
    default:
      return `${slotLayers(slot).filter((l) => l.active).length}L`;
  }
}

export const CHOKE_CHOICES = [
  { group: 0, label: 'Off', description: 'No choke (Polyphonic)' },
  { group: 1, label: 'G1', description: 'Hi-Hats choke group (Closed cuts Open)' },
  { group: 2, label: 'G2', description: '808 / Bass choke group (Cuts sub rumble overlap)' },
  { group: 3, label: 'G3', description: 'Vocal / Slices choke group (Monophonic chop play)' },
  { group: 4, label: 'G4', description: 'Percussion choke group' },
] as const;

export function chokeLabel(group: number): string {
  switch (group) {
    case 0:
      return 'Disabled Choke (Poly)';
    case 1:
      return 'Choke Group 1 (Hi-Hats)';
    case 2:
      return 'Choke Group 2 (808 / Bass)';
    case 3:
      return 'Choke Group 3 (Vocal / Slices)';
    default:
      return `Choke Group ${group}`;
  }
}

// --- Forking -------------------------------------------------------------------

export const userPresetId = (now: number) => `user-preset-${now}`;

export function fork(p: PadTopographyPreset, now: number): PadTopographyPreset {
  if (!p.is_builtin) return p;
  return {
    ...p,
    id: userPresetId(now),
    name: p.name.includes('(Custom)') ? p.name : `${p.name} (Custom)`,
    platform: 'custom',
    description: `Customized drum topography based on ${p.name}.`,
    is_builtin: false,
  };
}

export const withSlots = (p: PadTopographyPreset, slots: PadSlotDefinition[], now: number): PadTopographyPreset => ({
  ...fork(p, now),
  slots,
});

export function setField(
  p: PadTopographyPreset,
  field: 'name' | 'platform' | 'description',
  value: string,
  now: number,
): PadTopographyPreset {
  return { ...fork(p, now), [field]: value };
}

const copySlot = (s: PadSlotDefinition): PadSlotDefinition => ({
  ...s,
  layers: Array.isArray(s.layers) ? s.layers.map((l) => ({ ...l })) : s.layers,
});

export const copyPreset = (p: PadTopographyPreset): PadTopographyPreset => ({ ...p, slots: p.slots.map(copySlot) });

function replaceSlot(p: PadTopographyPreset, pad: number, slot: PadSlotDefinition, now: number) {
  return withSlots(
    p,
    p.slots.map((s, i) => (i === pad ? slot : s)),
    now,
  );
}

// --- Cell edits ------------------------------------------------------------------

export type CellChange = Partial<Omit<PadLayerDefinition, 'layer_index'>>;

// The selected pad's four layers with one change; the first cell also names
// the pad, so its role, category and hint follow that cell.
export function editCell(p: PadTopographyPreset, pad: number, cell: number, change: CellChange, now: number): PadTopographyPreset {
  const slot = p.slots[pad];
  if (!slot) return p;
  const layers = slotLayers(slot).map((l, i) => (i === cell ? { ...l, ...change } : { ...l }));
  const next: PadSlotDefinition = { ...slot, layers };
  if (cell === 0) {
    next.role = layers[0].role;
    next.category = layers[0].category;
    next.keyword_hint = layers[0].keyword_hint;
  }
  return replaceSlot(p, pad, next, now);
}

export function startSlider(layer: PadLayerDefinition, v: number): CellChange {
  return { vel_start: v, vel_end: Math.max(v, layer.vel_end) };
}

export function endSlider(layer: PadLayerDefinition, v: number): CellChange {
  return { vel_end: v, vel_start: Math.min(v, layer.vel_start) };
}

export function assignCell(category: string): CellChange {
  const d = instrumentDefaults(category);
  return { category, role: d.role, keyword_hint: d.hint, active: true };
}

export const CLEARED_CELL: CellChange = { role: 'Empty', active: false };

export function autoSplit(p: PadTopographyPreset, pad: number, now: number): PadTopographyPreset {
  const slot = p.slots[pad];
  if (!slot) return p;
  const layers = slotLayers(slot).map((l, i) => ({ ...l, active: true, vel_start: i * 32, vel_end: i * 32 + 31 }));
  return replaceSlot(p, pad, { ...slot, layers, play_mode: 'velocity' }, now);
}

export function autoRoundRobin(p: PadTopographyPreset, pad: number, now: number): PadTopographyPreset {
  const slot = p.slots[pad];
  if (!slot) return p;
  const c = slot.category;
  const takes: Array<[string, string]> = [
    [`${slot.role} (Anchor Take)`, 'fundamental'],
    [`${c} Take 2 (+3¢ Air Lift)`, 'bright'],
    [`${c} Take 3 (-3.5¢ Body)`, 'warm'],
    [`${c} Take 4 (Soft Dynamic)`, 'ghost'],
  ];
  const layers = takes.map(([role, keyword_hint], layer_index) => ({
    layer_index,
    role,
    category: c,
    keyword_hint,
    vel_start: 0,
    vel_end: 127,
    active: true,
  }));
  return replaceSlot(p, pad, { ...slot, layers, play_mode: 'roundrobin' }, now);
}

// --- Pad edits --------------------------------------------------------------------

export function setPadInstrument(p: PadTopographyPreset, pad: number, id: string, now: number): PadTopographyPreset {
  const slot = p.slots[pad];
  if (!slot) return p;
  const d = instrumentDefaults(id);
  return replaceSlot(
    p,
    pad,
    {
      ...slot,
      category: id,
      role: d.role,
      keyword_hint: d.hint,
      gm_note: d.gm,
      mute_group: d.choke,
      layers: defaultLayers(id, d.role, d.hint),
    },
    now,
  );
}

export function setPadField(
  p: PadTopographyPreset,
  pad: number,
  change: Pick<Partial<PadSlotDefinition>, 'play_mode' | 'mute_group'>,
  now: number,
): PadTopographyPreset {
  const slot = p.slots[pad];
  return slot ? replaceSlot(p, pad, { ...slot, ...change }, now) : p;
}

// The two slots exchange everything but their place; null when there is
// nothing to swap.
export function swapSlots(slots: readonly PadSlotDefinition[], a: number, b: number): PadSlotDefinition[] | null {
  if (a === b || a < 0 || b < 0 || a > 15 || b > 15 || !slots[a] || !slots[b]) return null;
  const next = slots.map(copySlot);
  const take = (s: PadSlotDefinition) => ({
    role: s.role,
    category: s.category,
    keyword_hint: s.keyword_hint,
    gm_note: s.gm_note,
    play_mode: s.play_mode,
    layers: Array.isArray(s.layers) ? s.layers.map((l) => ({ ...l })) : s.layers,
    mute_group: s.mute_group,
  });
  const fromA = take(slots[a]);
  const fromB = take(slots[b]);
  next[a] = { ...next[a], ...fromB };
  next[b] = { ...next[b], ...fromA };
  return next;
}

export interface StudioEdit {
  preset: PadTopographyPreset;
  selectPad: number;
  message: string;
}

export function swapPads(p: PadTopographyPreset, a: number, b: number, now: number): StudioEdit | null {
  const slots = swapSlots(p.slots, a, b);
  if (!slots) return null;
  return {
    preset: withSlots(p, slots, now),
    selectPad: b,
    message: `⇄ Swapped Pad ${a + 1} (${p.slots[a].category}) with Pad ${b + 1} (${p.slots[b].category})!`,
  };
}

const lower = (v: string | null | undefined) => (v ?? '').toLowerCase();

const firstIndex = (slots: readonly PadSlotDefinition[], fits: (s: PadSlotDefinition) => boolean, fallback: number) => {
  const i = slots.findIndex(fits);
  return i < 0 ? fallback : i;
};

export function macro808NextToKick(p: PadTopographyPreset, now: number): StudioEdit {
  let slots = p.slots.map(copySlot);
  const k = firstIndex(slots, (s) => lower(s.category) === 'kick' || lower(s.role).includes('kick'), 0);
  let b = firstIndex(
    slots,
    (s) => lower(s.category) === 'bass' || lower(s.role).includes('808') || lower(s.role).includes('bass'),
    3,
  );
  if (k !== 0) {
    slots = swapSlots(slots, k, 0) ?? slots;
    if (b === 0) b = k;
  }
  if (b !== 1) slots = swapSlots(slots, b, 1) ?? slots;
  return {
    preset: withSlots(p, slots, now),
    selectPad: 1,
    message: '⚡ Proximity Set: Pad 1 Kick & Pad 2 808 Sub-Bass side-by-side!',
  };
}

const CLUSTER: Array<[category: string, role: string, hint: string, gm: number, choke: number]> = [
  ['Hihat', 'Closed Hi-Hat', 'closed', 42, 1],
  ['Hihat', 'Open Hi-Hat', 'open', 46, 1],
  ['Shaker', 'Shaker / Tambourine', 'shaker', 70, 0],
  ['Percussion', 'Conga / Bongo', 'conga', 64, 0],
];

export function macroClusterHats(p: PadTopographyPreset, now: number): StudioEdit {
  const slots = p.slots.map((s, i) => {
    const row = i >= 4 && i < 8 ? CLUSTER[i - 4] : undefined;
    if (!row) return copySlot(s);
    const [category, role, keyword_hint, gm_note, mute_group] = row;
    return { ...s, category, role, keyword_hint, gm_note, mute_group, layers: defaultLayers(category, role, keyword_hint) };
  });
  return {
    preset: withSlots(p, slots, now),
    selectPad: 4,
    message: '⚡ Clustered Closed Hat (P5), Open Hat (P6), Shaker (P7), and Conga (P8) in Row 2!',
  };
}

export function macroClassicMpc(p: PadTopographyPreset, now: number): StudioEdit {
  let slots = p.slots.map(copySlot);
  const at = (category: string, fallback: number) => firstIndex(slots, (s) => lower(s.category) === category, fallback);
  // where kick, snare, clap and bass stand; each move updates the others
  const pos = [at('kick', 0), at('snare', 1), at('clap', 2), at('bass', 3)];
  for (let target = 0; target < 4; target++) {
    const from = pos[target];
    if (from === target) continue;
    slots = swapSlots(slots, from, target) ?? slots;
    for (let later = target + 1; later < 4; later++) if (pos[later] === target) pos[later] = from;
  }
  return {
    preset: withSlots(p, slots, now),
    selectPad: 0,
    message: '⚡ Classic MPC 4-Pad Anchor: P1 Kick, P2 Snare, P3 Clap, P4 808!',
  };
}

// --- Catalogue operations -----------------------------------------------------------

export function newLayout(now: number): PadTopographyPreset {
  return {
    id: userPresetId(now),
    name: 'My Custom 64-Cell Layout',
    platform: 'custom',
    description: '4-layer per pad custom drum topography (16 pads × 4 quadrant cells = 64 one-shot layers).',
    is_builtin: false,
    slots: builtinPadPresets[0].slots.map(copySlot),
  };
}

export function duplicateLayout(p: PadTopographyPreset, now: number): PadTopographyPreset {
  return { ...copyPreset(p), id: userPresetId(now), name: `${p.name} (Copy)`, is_builtin: false };
}

const BUILTIN_IDS = new Set(builtinPadPresets.map((p) => p.id));

export const isBuiltinId = (id: string) => BUILTIN_IDS.has(id);

// A layout stored under a built-in's id could never be chosen: the engine and
// the interface both take the built-in first. Such a copy gets an id of its own.
export function layoutToStore(p: PadTopographyPreset, now: number): PadTopographyPreset {
  return p.is_builtin || isBuiltinId(p.id) ? { ...p, id: userPresetId(now), is_builtin: false } : p;
}

export { defaultMuteGroup };
