// The tool dialogs the kit view hosts, re-exported under the names it uses;
// each lives with its tool.
import type { SoundRecord } from '../../engine/sound';

export { LoopTransientTool } from '../loopTool/LoopTransientTool';
export { DuplicatesTool } from '../duplicates/DuplicatesTool';
export type { PadReplacement as DuplicateSound } from '../duplicates/model';

export { AgentConnectionDialog } from '../agents/AgentConnectionDialog';

export interface VaultKit {
  kit_name: string;
  kit_mode: string;
  vibe: string;
  bpm: number;
  root_key: string;
  samples: SoundRecord[];
}

// The kit view's vault button opens the notes-vault panel.
export { VaultSyncPanel as VaultDialog } from '../vault/VaultSyncPanel';
