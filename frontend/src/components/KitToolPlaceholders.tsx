// The tool dialogs the kit view hosts, with the properties it passes them.
// Each is a "coming soon" dialog until its tool lands and replaces it under
// the same name.
import type { SampleRecord } from '../frame/types';
import type { PadPlacement } from '../kitSession/requests';
import { PendingDialog } from './PendingDialog';

interface DialogBase {
  isOpen: boolean;
  onClose: () => void;
  apiBaseUrl: string;
}

export function LoopTransientTool(
  props: DialogBase & { currentKey?: string; initialPadIndex?: number; onPlaceOnPad?: (placement: PadPlacement) => void },
) {
  return <PendingDialog isOpen={props.isOpen} onClose={props.onClose} title="Extract Transient from Loop" />;
}

export interface DuplicateSound {
  name?: string;
  filepath: string;
  category?: string;
  instrument_category?: string;
  note?: string;
  pitch_hz?: number | null;
}

export function DuplicatesTool(
  props: DialogBase &
    (
      | {
          mode: 'kit';
          kitSamples: SampleRecord[];
          onKitSampleReplaced: (padIndex: number, sound: DuplicateSound) => void;
        }
      | { mode: 'library'; onLibraryRefreshed: () => void }
    ),
) {
  return <PendingDialog isOpen={props.isOpen} onClose={props.onClose} title="Audit Duplicates & Re-Vibe" />;
}

export function AgentConnectionDialog(props: DialogBase) {
  return <PendingDialog isOpen={props.isOpen} onClose={props.onClose} title="MCP Agent Connect" />;
}

export interface VaultKit {
  kit_name: string;
  kit_mode: string;
  vibe: string;
  bpm: number;
  root_key: string;
  samples: SampleRecord[];
}

export function VaultDialog(props: DialogBase & { currentKit: VaultKit | null }) {
  return <PendingDialog isOpen={props.isOpen} onClose={props.onClose} title="Sync to Obsidian" />;
}
