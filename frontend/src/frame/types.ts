// Records the frame hands between views.
import type { SoundRecord } from '../engine/sound';

export type ViewId = 'start' | 'generate' | 'library' | 'auto' | 'scanner' | 'enhancer' | 'builder' | 'formats';

export interface ActiveKit {
  kitName: string;
  kitDir: string;
  vibe: string;
  samples: SoundRecord[];
  quadrantSamples: SoundRecord[];
}

export interface PolishedKit {
  samples: SoundRecord[];
  kitName: string;
  timestamp: number;
}

export type LlmState = 'idle' | 'success' | 'error';

export interface LlmStatus {
  status: LlmState;
  message: string;
}
