// How each kind of sound reacts when it is played: the playing profiles per
// category and percussion type, the named articulations, the zone
// articulations of a 64-zone pad, and the helpers that turn a pointer press or
// a zone's articulation into hit parameters. Pure data and functions; the
// preview engine in audioPreviewEngine.ts does the sounding.

export interface HitParams {
  velocity: number;
  filter: number;
  pitch?: number;
}

export interface PlaybackProfile {
  brightBias: number;
  dynamics: number;
  pitchByX: number;
  repeatBias: number;
}

export const defaultProfile: PlaybackProfile = Object.freeze({
  brightBias: 0,
  dynamics: 0.78,
  pitchByX: 0,
  repeatBias: 1,
});

const profile = (brightBias: number, dynamics: number, pitchByX: number, repeatBias: number): PlaybackProfile => ({
  brightBias,
  dynamics,
  pitchByX,
  repeatBias,
});

// Keyed by the category exactly as the engine spells it.
export const categoryProfiles: Readonly<Record<string, PlaybackProfile>> = {
  Kick: profile(-0.15, 0.55, 0, 0.5),
  Snare: profile(0.05, 0.9, 0, 1),
  Clap: profile(0.1, 0.85, 0, 1),
  Hihat: profile(0.22, 0.7, 0, 1.5),
  Percussion: profile(0.08, 0.75, 3, 1.25),
  Bass: profile(-0.2, 0.6, 0, 0.5),
  Synth: profile(0, 0.7, 5, 0.5),
  Vocal: profile(0.05, 0.8, 0, 0.5),
  Loop: profile(0, 0.5, 0, 0.25),
};

// Tried in this order against the lower-cased percussion type; only the
// fields given replace the category's values.
export const percTypeProfiles: ReadonlyArray<readonly [string, Partial<PlaybackProfile>]> = [
  ['shaker', { brightBias: 0.28, dynamics: 0.6, repeatBias: 2 }],
  ['tambourine', { brightBias: 0.28, dynamics: 0.6, repeatBias: 2 }],
  ['conga', { brightBias: 0.05, pitchByX: 5, repeatBias: 1.25 }],
  ['bongo', { brightBias: 0.1, pitchByX: 6, repeatBias: 1.5 }],
  ['cowbell', { brightBias: 0.15, dynamics: 0.5, repeatBias: 1 }],
  ['rim', { brightBias: 0.1, dynamics: 0.9, repeatBias: 1 }],
  ['clap', { brightBias: 0.1, dynamics: 0.85, repeatBias: 1 }],
  ['tom', { brightBias: 0, pitchByX: 7, repeatBias: 1 }],
];

export interface Articulation {
  name: string;
  dynamics: number;
  brightBias: number;
  repeatBias: number;
  pitch: number;
}

const art = (name: string, dynamics: number, brightBias: number, repeatBias: number, pitch = 0): Articulation => ({
  name,
  dynamics,
  brightBias,
  repeatBias,
  pitch,
});

export const articulationOff: Articulation = art('Off', defaultProfile.dynamics, 0, 1, 0);

export const categoryArticulations: Readonly<Record<string, readonly Articulation[]>> = {
  Kick: [art('Punch', 0.55, -0.1, 0.5), art('Sub Boom', 0.5, -0.3, 0.25), art('Tight', 0.6, 0, 0.5)],
  Snare: [art('Crack', 0.9, 0.1, 1), art('Ghost Roll', 0.95, -0.05, 1.5), art('Rimshot', 0.85, 0.2, 1, 2)],
  Hihat: [art('Closed Tick', 0.7, 0.22, 1.75), art('Open Sizzle', 0.65, 0.3, 1), art('Pedal Chick', 0.6, 0.15, 1.25, -1)],
  Percussion: [art('Hit', 0.75, 0.05, 1.25), art('Roll', 0.7, 0.1, 2)],
  Bass: [art('Sustain', 0.6, -0.2, 0.5), art('Pluck', 0.7, 0, 0.5)],
  Synth: [art('Sustain', 0.65, 0, 0.5), art('Stab', 0.75, 0.1, 0.75)],
  Vocal: [art('One-Shot', 0.8, 0.05, 0.5), art('Chop', 0.85, 0.1, 1)],
  Loop: [art('One-Shot', 0.5, 0, 0.25)],
};

// Tried in this order; there is no "clap" list (a clap gets "Percussion").
export const percTypeArticulations: ReadonlyArray<readonly [string, readonly Articulation[]]> = [
  ['shaker', [art('16th Roll', 0.6, 0.28, 2), art('Accent', 0.7, 0.28, 1)]],
  ['tambourine', [art('Shake', 0.6, 0.28, 2), art('Hit', 0.75, 0.25, 1)]],
  ['conga', [art('Open Tone', 0.75, 0.05, 1.25, 3), art('Slap', 0.85, 0.25, 1, 1), art('Muff', 0.7, -0.1, 1, -2)]],
  ['bongo', [art('Hi Tone', 0.8, 0.1, 1.5, 5), art('Lo Tone', 0.8, 0.05, 1.5), art('Rim', 0.85, 0.2, 1, 2)]],
  ['cowbell', [art('Ring', 0.5, 0.15, 1), art('Muted', 0.6, 0, 1.25, -1)]],
  ['rim', [art('Rimshot', 0.85, 0.2, 1)]],
  ['tom', [art('Tom Hit', 0.75, 0, 1), art('Roll', 0.7, 0, 1.75)]],
];

export interface ZoneHit {
  velocity: number;
  filter: number;
  pitch: number;
}

const zone = (velocity: number, filter: number, pitch: number): ZoneHit => ({ velocity, filter, pitch });

export const zoneArticulations: Readonly<Record<string, ZoneHit>> = {
  Body: zone(0.85, 0.85, 0),
  Open: zone(0.95, 1, 2),
  Ghost: zone(0.55, 0.45, -2),
  Accent: zone(1, 0.95, 4),
  Mute: zone(0.65, 0.4, -1),
  Rim: zone(0.9, 1, 2),
  Choke: zone(0.8, 0.5, 0),
  Roll: zone(0.85, 0.9, 1),
  Sub: zone(0.9, 0.6, -3),
  Off: zone(0.85, 1, 0),
};

export const ZONE_ARTICULATION_NAMES = ['Body', 'Open', 'Ghost', 'Accent', 'Mute', 'Rim', 'Choke', 'Roll', 'Sub', 'Off'];

const QUADRANT_DEFAULT_NAMES = ['Body', 'Open', 'Ghost', 'Accent'];

export function defaultZoneArticulation(quadrant: number): string {
  const q = ((Math.trunc(quadrant) % 4) + 4) % 4;
  return QUADRANT_DEFAULT_NAMES[q] ?? 'Body';
}

export const quadrantDefaults: readonly ZoneHit[] = [zone(0.85, 0.75, 0), zone(0.95, 1, 2), zone(0.55, 0.45, -2), zone(1, 0.95, 4)];

export const noteRepeatRates: ReadonlyArray<{ label: string; hitsPerBeat: number }> = [
  { label: 'Off', hitsPerBeat: 0 },
  { label: '1/4', hitsPerBeat: 1 },
  { label: '1/8', hitsPerBeat: 2 },
  { label: '1/8T', hitsPerBeat: 3 },
  { label: '1/16', hitsPerBeat: 4 },
  { label: '1/16T', hitsPerBeat: 6 },
];

const lower = (text: unknown) => (typeof text === 'string' ? text.toLowerCase() : '');

export function profileFor(category?: string | null, percType?: string | null): PlaybackProfile {
  const result: PlaybackProfile = { ...defaultProfile };
  if (typeof category === 'string' && Object.prototype.hasOwnProperty.call(categoryProfiles, category)) {
    Object.assign(result, categoryProfiles[category]);
  }
  const type = lower(percType);
  if (type !== '') {
    const match = percTypeProfiles.find(([key]) => type.includes(key));
    if (match) Object.assign(result, match[1]);
  }
  return result;
}

export function articulationsFor(category?: string | null, percType?: string | null): Articulation[] {
  const type = lower(percType);
  const byType = type !== '' ? percTypeArticulations.find(([key]) => type.includes(key)) : undefined;
  const list =
    byType?.[1] ??
    (typeof category === 'string' && Object.prototype.hasOwnProperty.call(categoryArticulations, category)
      ? categoryArticulations[category]
      : categoryArticulations.Percussion);
  return [...list, articulationOff];
}

const RAW_NAMES = new Set(['Off', 'None', 'Raw']);

export function resolveArticulation(
  category?: string | null,
  percType?: string | null,
  name?: string | null,
): { profile: PlaybackProfile; pitch: number } {
  if (!name || RAW_NAMES.has(name)) return { profile: { ...defaultProfile }, pitch: 0 };
  const list = articulationsFor(category, percType);
  const chosen = list.find((a) => a.name === name) ?? list[0];
  return {
    profile: {
      ...profileFor(category, percType),
      dynamics: chosen.dynamics,
      brightBias: chosen.brightBias,
      repeatBias: chosen.repeatBias,
    },
    pitch: chosen.pitch,
  };
}

export function defaultArticulation(category?: string | null, percType?: string | null): string {
  return articulationsFor(category, percType)[0].name;
}

export function randomArticulation(category?: string | null, percType?: string | null, random = Math.random): string {
  const list = articulationsFor(category, percType);
  return list[Math.min(list.length - 1, Math.floor(random() * list.length))].name;
}

const KEYWORD_RULES: ReadonlyArray<readonly [readonly string[], ZoneHit]> = [
  [['ghost', 'soft'], zone(0.55, 0.45, -2)],
  [['accent', 'rim', 'crack'], zone(1, 0.95, 4)],
  [['open', 'sizzle'], zone(0.95, 1, 2)],
  [['mute', 'choke'], zone(0.65, 0.4, -1)],
  [['sub', 'boom'], zone(0.9, 0.6, -3)],
  [['punch', 'body'], zone(0.85, 0.85, 0)],
];

export function zoneHitParams(quadrant: number, name?: string | null, enabled = true): ZoneHit {
  if (!enabled || (name && RAW_NAMES.has(name))) return zone(0.85, 1, 0);
  if (name) {
    if (Object.prototype.hasOwnProperty.call(zoneArticulations, name)) return { ...zoneArticulations[name] };
    const text = name.toLowerCase();
    const rule = KEYWORD_RULES.find(([words]) => words.some((w) => text.includes(w)));
    if (rule) return { ...rule[1] };
  }
  const q = ((Math.trunc(quadrant) % 4) + 4) % 4;
  return { ...quadrantDefaults[Number.isNaN(q) ? 0 : q] };
}

const clamp01 = (v: number) => (Number.isFinite(v) ? Math.min(1, Math.max(0, v)) : 0);

export function pointerHitParams(
  event: { clientX: number; clientY: number },
  element: { getBoundingClientRect(): { left: number; top: number; width: number; height: number } } | null,
  usePosition: boolean,
  enabled: boolean,
): ZoneHit {
  if (!enabled || !usePosition || !element) return zone(0.85, 1, 0);
  const rect = element.getBoundingClientRect();
  const velocity = rect.height > 0 ? clamp01((event.clientY - rect.top) / rect.height) : 0.85;
  const filter = rect.width > 0 ? clamp01((event.clientX - rect.left) / rect.width) : 1;
  return { velocity, filter, pitch: 0 };
}

export function repeatRate(bpm: number, hitsPerBeat: number): number {
  if (!(hitsPerBeat > 0)) return 0;
  return (bpm / 60) * hitsPerBeat;
}
