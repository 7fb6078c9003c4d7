// The companion matchmaker over a generated library of 50,000 sounds: the
// time of a new analysis (every other sound scored and sorted once) and of a
// tab change (the sorted list filtered). Prints numbers only.
//   node bench/matchmaker.bench.mjs [sounds] [rounds]
import { createServer } from 'vite';

const sounds = Number(process.argv[2] ?? 50000);
const rounds = Number(process.argv[3] ?? 20);

const server = await createServer({ configFile: false, logLevel: 'silent', server: { middlewareMode: true, hmr: false }, appType: 'custom' });
try {
  const mm = await server.ssrLoadModule('/src/features/library/matchmaker.ts');

  // A library shaped like a producer's: mostly drums, some tonal sounds, a
  // note on most of them, lengths from a blip to a loop.
  const CATEGORIES = ['Kick', 'Snare', 'Hihat', 'Percussion', 'Bass', '808', 'Synth', 'Vocal', 'Loop', 'Clap'];
  const NOTES = ['C', 'C#2', 'D', 'Eb', 'E3', 'F', 'F#1', 'G', 'Ab', 'A', 'Bb2', 'B', ''];
  let seed = 12345;
  const next = () => (seed = (seed * 1103515245 + 12345) % 2147483648) / 2147483648;
  const library = Array.from({ length: sounds }, (_, i) => {
    const category = CATEGORIES[Math.floor(next() * CATEGORIES.length)];
    return {
      filepath: `/Samples/Pack ${i % 97}/${category} ${i}.wav`,
      filename: `${category} ${i}.wav`,
      category_heuristic: category,
      note: NOTES[Math.floor(next() * NOTES.length)],
      pitch_hz: 30 + next() * 400,
      duration: 0.05 + next() * 4,
    };
  });
  const detail = (i) => ({
    filepath: library[i].filepath,
    category_heuristic: ['Kick', 'Bass', 'Snare', 'Synth'][i % 4],
    note: NOTES[i % 12],
    pitch_hz: 40 + (i % 60),
    attack_ms: 2 + (i % 20),
    crest_db: 8 + (i % 12),
  });

  const time = (f) => {
    const t = performance.now();
    const out = f();
    return [performance.now() - t, out];
  };
  const median = (xs) => [...xs].sort((a, b) => a - b)[Math.floor(xs.length / 2)];

  // A few rounds first, so that the figures are of compiled code.
  for (let i = 0; i < 3; i++) mm.filterMatches(mm.rankedMatches(detail(i), library.slice()), 'all');

  // The first analysis over a library just read also works out what the
  // scoring needs of each sound; later analyses reuse that.
  const [first] = time(() => mm.rankedMatches(detail(0), library));

  const analysis = [];
  const tab = [];
  const TABS = ['all', 'snare', 'bass', 'hihat', 'perc'];
  for (let r = 0; r < rounds; r++) {
    const [ms, ranked] = time(() => mm.rankedMatches(detail(100 + r), library));
    analysis.push(ms);
    for (const t of TABS) tab.push(time(() => mm.filterMatches(ranked, t))[0]);
  }
  console.log(`matchmaker: ${sounds} sounds, ${rounds} analyses`);
  console.log(`first analysis of a library just read: ${first.toFixed(2)} ms`);
  console.log(`new analysis: median ${median(analysis).toFixed(2)} ms, worst ${Math.max(...analysis).toFixed(2)} ms`);
  console.log(`tab change:   median ${median(tab).toFixed(3)} ms, worst ${Math.max(...tab).toFixed(3)} ms`);
} finally {
  await server.close();
}
