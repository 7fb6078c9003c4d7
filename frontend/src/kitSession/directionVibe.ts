// The vibe a kit's own direction or style names, among the vibes a polish
// offers; shared by the kit view's polish and the enhancer's.
const words = (s: string) => s.toLowerCase().split(/[^a-z0-9&]+/).filter((w) => w !== '');

// The vibe a kit's own direction names ("dusty boom bap" gives "Boom Bap"):
// a choice matches when every word of it, or of one of its "/" alternatives,
// is a word of the direction; an exact name wins. The first choice when the
// direction names none or there is no direction.
export function directionVibe(direction: string | undefined, choices: readonly string[]): string {
  const fallback = choices[0] ?? '';
  if (!direction || !direction.trim()) return fallback;
  const exact = choices.find((c) => c.toLowerCase() === direction.trim().toLowerCase());
  if (exact) return exact;
  const said = new Set(words(direction));
  const named = choices.find((c) =>
    c.split('/').some((alt) => {
      const need = words(alt);
      return need.length > 0 && need.every((w) => said.has(w));
    }),
  );
  if (named) return named;
  // A style the list has no name for takes its nearest kin there: the
  // enhancer's vibes have no "Boom Bap", and a boom-bap kit is no trap kit.
  for (const [style, kin] of STYLE_KIN) {
    if (!style.every((w) => said.has(w))) continue;
    const near = kin.find((k) => choices.includes(k));
    if (near) return near;
  }
  return fallback;
}

// Styles, as the words of a direction or a genre name, and the vibes that
// suit them best first.
const STYLE_KIN: ReadonlyArray<readonly [string[], string[]]> = [
  [['boom', 'bap'], ['Boom Bap', 'Gritty Hip-Hop', 'Vintage Vinyl', 'Lo-fi']],
  [['golden', 'era'], ['Boom Bap', 'Gritty Hip-Hop', 'Vintage Vinyl']],
  [['hip', 'hop'], ['Gritty Hip-Hop', 'Boom Bap']],
  [['lofi'], ['Lo-fi']],
  [['lo', 'fi'], ['Lo-fi']],
  [['r&b'], ['Warm R&B', 'R&B Silk']],
  [['soul'], ['Warm R&B', 'R&B Silk']],
  [['afrobeats'], ['Afrobeat']],
  [['amapiano'], ['Afrobeat']],
  [['drill'], ['Drill / Grime', 'Dark']],
  [['house'], ['Club', 'EDM / Club']],
  [['garage'], ['Club', 'EDM / Club']],
  [['dance'], ['Club', 'EDM / Club', 'Pop']],
  [['reggaeton'], ['Club', 'Pop']],
  [['pop'], ['Pop', 'EDM / Club']],
];
