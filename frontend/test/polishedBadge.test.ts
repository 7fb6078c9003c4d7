import { describe, expect, it } from 'vitest';
import { isPolishedPad } from '../src/features/kit/model';
import { applyPolishReply } from '../src/kitSession/requests';
import { mergePolishedKit } from '../src/kitSession/session';
import type { KitSession } from '../src/kitSession/session';

const pad = (filepath: string, extra: Record<string, unknown> = {}) => ({ filepath, filename: filepath.split('/').pop(), ...extra });
const kitA = (over: Partial<KitSession> = {}): KitSession => ({
  kit_name: 'A',
  output_dir: '/out/A',
  selected_samples: [pad('/out/A/A_[TrackData]/001_Kick.wav'), pad('/out/A/A_[TrackData]/002_Snare.wav')],
  ...over,
});

describe('the polished badge follows the files a polish of the kit wrote', () => {
  const polishedKick = '/out/A/A_[TrackData]/001_Kick.wav';
  it.each([
    ['a kit never polished', kitA(), pad(polishedKick), false],
    ['a kit whose flag leaked from another kit', kitA({ is_polished: true }), pad(polishedKick), false],
    ['a pad record that says so of itself', kitA(), pad(polishedKick, { is_polished: true }), false],
    ['a file named like a polish output', kitA(), pad('/out/A/A_[TrackData]/001_Kick_polished.wav'), false],
    ['a pad playing a polish output of the kit', kitA({ polished_files: [polishedKick] }), pad(polishedKick), true],
    ['a pad swapped after the polish', kitA({ polished_files: [polishedKick] }), pad('/lib/Other Kick.wav'), false],
    ['another kit polished the same name elsewhere', kitA({ polished_files: ['/out/B/B_[TrackData]/001_Kick.wav'] }), pad(polishedKick), false],
    ['an empty pad', kitA({ polished_files: [polishedKick] }), undefined, false],
  ])('%s', (_what, kit, p, shown) => {
    expect(isPolishedPad(p, kit)).toBe(shown);
  });

  it('a polish reply marks exactly the pads it wrote', () => {
    const before = kitA();
    const after = applyPolishReply(before, { selected_samples: [pad('/out/A/A_[TrackData]/001_Kick.wav')] }, 'Warm');
    expect(isPolishedPad(after.selected_samples?.[0], after)).toBe(true);
    expect(isPolishedPad(before.selected_samples?.[1], after)).toBe(false);
  });

  it('a kit polished elsewhere and merged marks the pads it replaced only', () => {
    const merged = mergePolishedKit(
      { kitName: 'A', timestamp: 1, samples: [{ filepath: '/polished/001_Kick.wav', pad_index: 0 }] },
      { held: kitA(), activeKitData: null, direction: '', outputLocation: '', generationKitMode: 'standard_16' },
    );
    const pads = merged.selected_samples ?? [];
    expect(isPolishedPad(pads[0], merged)).toBe(true);
    expect(isPolishedPad(pads[1], merged)).toBe(false);
  });
});
