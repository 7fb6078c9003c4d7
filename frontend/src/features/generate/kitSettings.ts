// The kit's shape as the generate view sets it: each choice with the
// companions it switches. Pure, so the rules read as a table in the tests.
import type { CurationChoice, CurationMode, KitType } from './choices';

export interface KitSettings {
  kitType: KitType;
  kitMode: string;
  mpcLive3: boolean;
  strictMode: boolean;
  articulations: boolean;
  includeMelodic: boolean;
  includeLoops: boolean;
  curationMode: CurationMode;
  lengthCap: number;
}

export const INITIAL_KIT_SETTINGS: KitSettings = {
  kitType: 'standard',
  kitMode: 'standard_16',
  mpcLive3: false,
  strictMode: false,
  articulations: true,
  includeMelodic: false,
  includeLoops: false,
  curationMode: 'short_one_shots',
  lengthCap: 2,
};

export function withCuration(s: KitSettings, choice: CurationChoice): KitSettings {
  const next = { ...s, curationMode: choice.mode, lengthCap: choice.cap };
  if (choice.mode === 'short_one_shots') next.includeLoops = false;
  if (choice.mode === 'extended_samples') next.includeMelodic = true;
  if (choice.mode === 'loops_and_truncate') {
    next.includeMelodic = true;
    next.includeLoops = true;
  }
  return next;
}

export function withKitMode(s: KitSettings, mode: string): KitSettings {
  const next = { ...s, kitMode: mode };
  if (mode === 'mpce_64') next.mpcLive3 = true;
  if (mode === 'clip_8x8') {
    next.includeLoops = true;
    next.includeMelodic = true;
  }
  return next;
}
