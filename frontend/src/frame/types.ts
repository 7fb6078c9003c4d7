// Records the frame hands between views.
export type ViewId = 'start' | 'generate' | 'library' | 'auto' | 'scanner' | 'enhancer' | 'builder' | 'formats';

export type SampleRecord = Record<string, unknown>;

export interface ActiveKit {
  kitName: string;
  kitDir: string;
  vibe: string;
  samples: SampleRecord[];
  quadrantSamples: SampleRecord[];
}

export interface PolishedKit {
  samples: SampleRecord[];
  kitName: string;
  timestamp: number;
}

export type LlmState = 'idle' | 'success' | 'error';

export interface LlmStatus {
  status: LlmState;
  message: string;
}
