// Colours of the instrument families and the choke groups in the studio.
const FAMILIES: Array<[words: string[], tint: string]> = [
  [['kick'], 'bg-red-500'],
  [['snare'], 'bg-orange-400'],
  [['clap'], 'bg-amber-300'],
  [['bass', '808'], 'bg-purple-500'],
  [['hat'], 'bg-yellow-400'],
  [['shaker', 'perc'], 'bg-lime-400'],
  [['cymbal', 'crash', 'ride'], 'bg-cyan-400'],
  [['vocal', 'vox'], 'bg-pink-400'],
  [['synth'], 'bg-sky-500'],
  [['melodic', 'guitar'], 'bg-emerald-400'],
  [['fx'], 'bg-indigo-400'],
];

export function familyTint(category: string | null | undefined, active = true): string {
  const c = (category ?? '').toLowerCase();
  if (!active) return 'bg-zinc-600';
  return FAMILIES.find(([words]) => words.some((w) => c.includes(w)))?.[1] ?? 'bg-zinc-500';
}

const CHOKE_TINTS = ['', 'bg-yellow-500/80', 'bg-purple-500/80', 'bg-pink-500/80', 'bg-lime-500/80'];

export const chokeTint = (group: number) => CHOKE_TINTS[group] ?? 'bg-zinc-500/80';
