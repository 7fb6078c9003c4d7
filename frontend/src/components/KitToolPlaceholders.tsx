// The tool dialogs the kit view hosts, with the properties it passes them.
// Each is a "coming soon" dialog until its tool lands and replaces it under
// the same name; the landed ones are re-exported here for their callers.
import type { SampleRecord } from '../frame/types';
import { PendingDialog } from './PendingDialog';

interface DialogBase {
  isOpen: boolean;
  onClose: () => void;
  apiBaseUrl: string;
}

export { LoopTransientTool } from './loopTool/LoopTransientTool';
export { DuplicatesTool } from './duplicates/DuplicatesTool';
export type { PadReplacement as DuplicateSound } from '../duplicatesTool/model';

export { AgentConnectionDialog } from '../agents/AgentConnectionDialog';

export interface VaultKit {
  kit_name: string;
  kit_mode: string;
  vibe: string;
  bpm: number;
  root_key: string;
  samples: SampleRecord[];
}

// The kit view's vault button opens the notes-vault panel.
export { VaultSyncPanel as VaultDialog } from '../vault/VaultSyncPanel';
