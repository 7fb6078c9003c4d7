import { describe, expect, it } from 'vitest';
import { curateRequest } from '../src/kitSession/requests';
import type { KitSession } from '../src/kitSession/session';

describe('re-curation target', () => {
  it('is the folder holding the kit, so the export rewrites the kit in place', () => {
    const ctx = { curationMode: 'short_one_shots', maxDurationSec: 2, outputLocation: '/out', generationKitMode: 'mpce_64' };
    const kit = (output_dir: string) =>
      ({ kit_name: 'K', output_dir, selected_samples: [], quadrant_samples: [] }) as unknown as KitSession;
    const cases: [string, string][] = [
      ['/home/u/Music/MPC/Expansions/Dusty Kit', '/home/u/Music/MPC/Expansions'],
      ['/home/u/Kits/Dusty Kit/', '/home/u/Kits'],
      ['K', '/out'],
      ['', '/out'],
    ];
    for (const [dir, sent] of cases) expect(curateRequest(kit(dir), ctx).output_dir, dir).toBe(sent);
  });
});
