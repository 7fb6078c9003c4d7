// The properties the frame passes each of its views.
import type { SoundRecord } from '../engine/sound';
import type { ActiveKit, PolishedKit } from './types';

export interface StartViewProps {
  apiBaseUrl: string;
  activeKitData: ActiveKit | null;
  onStart: (direction: string) => void;
  onLibrary: () => void;
  onAuto: () => void;
  onResumeActiveKit: () => void;
  onClearActiveKit: () => void;
}

export interface GenerateViewProps {
  initialVibe: string;
  llmUrl: string;
  modelName: string;
  // a model server answered with its models: the kit is asked of it
  modelConnected?: boolean;
  apiBaseUrl: string;
  externalPolishedKit: PolishedKit | null;
  activeKitData: ActiveKit | null;
  // opened for a direction the start view just composed: the direction stays
  // and the view opens on step 1, with a stored kit one click away
  newDirection?: boolean;
  // counts the studio's requests to show the held kit (step 3)
  resumeRequest?: number;
  onKitChanged: (kit: ActiveKit | null) => void;
  onHandoffToEnhancer: (kit: ActiveKit) => void;
  onHandoffToBuilder: (folder: string, name: string) => void;
}

export interface EnhancerViewProps {
  apiBaseUrl: string;
  activeKit: ActiveKit | null;
  initialDroppedFiles: string[];
  onSendToTessaloop: (samples: SoundRecord[], kitName: string) => void;
  onReturnToKit: () => void;
  onSendToCratewright: (path?: string) => void;
}

export interface BuilderViewProps {
  apiBaseUrl: string;
  initialSourcePath: string;
  hasActiveKit: boolean;
  onReturnToKit: () => void;
}

export interface AutoViewProps {
  apiBaseUrl: string;
  onKitExported: () => void;
}

export interface PlainViewProps {
  apiBaseUrl: string;
}
