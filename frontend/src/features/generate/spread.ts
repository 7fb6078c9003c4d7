// Which scanned sounds a generation request carries when the folders gave
// more than it may hold. Taking the first ones by path would hand a folder
// sorted 808s-first a pool of nothing but 808s; instead each category gets
// its turn, in path order within the category, until the request is full.
import type { SoundRecord } from '../../engine/sound';

const pathOf = (s: SoundRecord) => (typeof s.filepath === 'string' ? s.filepath : '');
const categoryOf = (s: SoundRecord) => (typeof s.category_heuristic === 'string' ? s.category_heuristic : '');

// At most `limit` samples, round-robin over the category buckets (buckets in
// the order their first sound comes by path), returned in path order.
export function spreadAcrossCategories(samples: readonly SoundRecord[], limit: number): SoundRecord[] {
  if (samples.length <= limit) return [...samples];
  const byPath = [...samples].sort((a, b) => (pathOf(a) < pathOf(b) ? -1 : pathOf(a) > pathOf(b) ? 1 : 0));
  const buckets = new Map<string, SoundRecord[]>();
  for (const s of byPath) {
    const key = categoryOf(s);
    const bucket = buckets.get(key);
    if (bucket) bucket.push(s);
    else buckets.set(key, [s]);
  }
  const chosen = new Set<SoundRecord>();
  const lists = [...buckets.values()];
  for (let round = 0; chosen.size < limit; round++) {
    for (const list of lists) {
      if (round < list.length && chosen.size < limit) chosen.add(list[round]);
    }
  }
  return byPath.filter((s) => chosen.has(s));
}
