// What the start view offers and how it reads: the drum styles, the three
// ways to start, the direction they compose, the colours of the layout
// preview and the library line. Pure, so the rules are tested without drawing.
export interface StylePreset {
  name: string;
  feel: string;
  colour: 'ochre' | 'violet' | 'rose' | 'green' | 'blue' | 'orange';
  tag: string;
}

export const STYLE_PRESETS: readonly StylePreset[] = [
  { name: 'Boom bap', feel: 'Dusty kicks, dry snares, loose hats and warm percussion.', colour: 'ochre', tag: 'DUSTY / SOULFUL' },
  { name: 'Trap', feel: 'Hard kicks, crisp claps, tight hats and space for an 808.', colour: 'violet', tag: 'HARD / HEAVY' },
  {
    name: 'R&B',
    feel: 'Soft kicks, intimate rimshots, silky hats and understated percussion.',
    colour: 'rose',
    tag: 'SMOOTH / LATE NIGHT',
  },
  {
    name: 'Afrobeats',
    feel: 'Round kicks, bright shakers, woody percussion and a light touch.',
    colour: 'green',
    tag: 'WARM / BOUNCY',
  },
  { name: 'Lo-fi', feel: 'Muted kicks, textured snares, soft hats and dusty percussion.', colour: 'blue', tag: 'SOFT / TEXTURED' },
  { name: 'House', feel: 'Solid kicks, snappy claps, open hats and crisp percussion.', colour: 'orange', tag: 'CLEAN / DRIVING' },
];

export const DIRECTION_GUIDANCE =
  'Choose a cohesive drum kit: a clear kick foundation, a contrasting snare or clap, complementary closed and open hats, and percussion that leaves space. Prefer compatible tonal drums and avoid overlapping long low-end tails.';

export type Intent = 'inspire' | 'idea' | 'guide';

export const INTENTS: ReadonlyArray<{
  id: Intent;
  title: string;
  line: string;
  label: string;
  placeholder: string;
  marked: string;
}> = [
  {
    id: 'inspire',
    title: 'Inspire me',
    line: 'A fresh kit. A new idea.',
    label: 'Add your own flavor',
    placeholder: 'Dusty, punchy, a little weird… make it yours.',
    marked: 'optional',
  },
  {
    id: 'idea',
    title: 'Match my idea',
    line: 'I know the feeling I want.',
    label: 'Tell us what you hear in your head',
    placeholder: 'A dark piano loop. Heavy drums, but leave room for the melody…',
    marked: 'required',
  },
  {
    id: 'guide',
    title: 'Help me choose',
    line: 'Drums that work together.',
    label: 'Anything the drums should fit around?',
    placeholder: 'A warm bassline, soft keys, something with a little bounce…',
    marked: 'optional',
  },
];

export function composeDirection(styleName: string, idea: string, intent: string): string {
  const style = STYLE_PRESETS.find((s) => s.name === styleName) ?? STYLE_PRESETS[0];
  const prefix =
    intent === 'inspire'
      ? 'Find a fresh starting point'
      : intent === 'guide'
        ? 'Help me choose drums that work together'
        : 'Match this beat idea';
  const trimmed = idea.trim();
  return `${prefix}: ${style.name}. ${style.feel}${trimmed ? ` My direction: ${trimmed}` : ''}\n${DIRECTION_GUIDANCE}`;
}

export function surpriseStyle(current: string, random = Math.random): string {
  const others = STYLE_PRESETS.filter((s) => s.name !== current);
  return others[Math.min(others.length - 1, Math.floor(random() * others.length))].name;
}

export function slotMuteBadge(slot: { category?: string; mute_group?: number | null }): number | undefined {
  if (typeof slot.mute_group === 'number' && slot.mute_group > 0) return slot.mute_group;
  if (typeof slot.mute_group === 'number') return undefined;
  const byCategory: Record<string, number> = { Hihat: 1, Bass: 2, Vocal: 3 };
  return byCategory[slot.category ?? ''];
}

const FAMILY_CLASSES: ReadonlyArray<readonly [string[], string]> = [
  [['kick'], 'bg-red-500/15 border-red-500/40'],
  [['snare'], 'bg-orange-500/15 border-orange-500/40'],
  [['clap'], 'bg-amber-500/15 border-amber-500/40'],
  [['bass', '808'], 'bg-violet-500/15 border-violet-500/40'],
  [['hat'], 'bg-sky-500/15 border-sky-500/40'],
  [['perc'], 'bg-emerald-500/15 border-emerald-500/40'],
  [['cymbal'], 'bg-cyan-500/15 border-cyan-500/40'],
  [['vocal'], 'bg-pink-500/15 border-pink-500/40'],
  [['synth'], 'bg-indigo-500/15 border-indigo-500/40'],
  [['melodic'], 'bg-teal-500/15 border-teal-500/40'],
  [['fx'], 'bg-fuchsia-500/15 border-fuchsia-500/40'],
];

export function cellFamilyClass(category: string): string {
  const c = (category ?? '').toLowerCase();
  return FAMILY_CLASSES.find(([words]) => words.some((w) => c.includes(w)))?.[1] ?? 'bg-zinc-800/60 border-zinc-700';
}

export const STYLE_ACCENT: Record<StylePreset['colour'], string> = {
  ochre: 'border-yellow-600 text-yellow-400',
  violet: 'border-violet-500 text-violet-300',
  rose: 'border-rose-500 text-rose-300',
  green: 'border-emerald-500 text-emerald-300',
  blue: 'border-sky-500 text-sky-300',
  orange: 'border-orange-500 text-orange-300',
};

export interface Stats {
  total_sounds?: number;
  fresh_count?: number;
}

export const count = (v: unknown) => (typeof v === 'number' && Number.isFinite(v) ? v : 0);

export type LoadState = 'loading' | 'ready' | 'offline';

// The library card's line: the counts once the engine answered, what to do
// when it did not, and a first step for an empty library.
export function libraryLine(loadState: LoadState, stats: Stats | null): string {
  const total = count(stats?.total_sounds);
  return loadState === 'loading'
    ? 'Checking your library…'
    : loadState === 'offline'
      ? 'Open the desktop app to connect your sound library.'
      : total > 0
        ? `${total.toLocaleString()} sounds indexed · ${count(stats?.fresh_count).toLocaleString()} fresh`
        : 'Add your sample folders once. Start your next kit faster.';
}
