// The generation request: posts the view's settings, waits up to ten
// minutes, and turns the reply (or the failure) into the held kit.
import { useCallback, useState } from 'react';
import type { SoundRecord } from '../../engine/sound';
import type { PadTopographyPreset } from '../../padPresets/presets';
import { generationFailureText, syncKitRequest } from '../../kitSession/requests';
import { adoptSyncReply, padsMoved, relayKit, type KitSession } from '../../kitSession/session';
import type { KitSettings } from './kitSettings';
import { GENERATE_TIMEOUT_MS, generationBody, postGeneration, syncKitFolder } from './requests';
import type { HeldKit } from './useHeldKit';
import { pushNotice } from '../../ui/notices';
import type { SoundSource } from './useSoundSource';

export interface GenerationInputs {
  apiBaseUrl: string;
  llmUrl: string;
  modelName: string;
  direction: string;
  settings: KitSettings;
  source: SoundSource;
  outputLocation: string;
  activeLayout: PadTopographyPreset;
  held: HeldKit;
  showStep: (step: number) => void;
}

// Writes the kit folder again after its pads moved; the held kit then takes
// the paths of the copies the engine renamed (setKit, when given).
function useKitSync(
  apiBaseUrl: string,
  outputLocation: string,
  kitMode: string,
  setKit?: (update: (kit: KitSession | null) => KitSession | null) => void,
) {
  return useCallback(
    (target: KitSession, padList: SoundRecord[], zoneList: SoundRecord[], mode?: string) => {
      if (!target.kit_name) return;
      // The kit's own mode, not the generation setting of the moment: a
      // 16-sound kit written again stays a 16-sound kit.
      mode = mode ?? (target.kit_mode || kitMode);
      const body = syncKitRequest(target, padList, zoneList, outputLocation, mode);
      syncKitFolder(apiBaseUrl, body)
        .then((reply) => setKit?.((k) => (k ? adoptSyncReply(k, body, reply) : k)))
        .catch((error) => console.error('Failed to sync kit:', error));
    },
    [apiBaseUrl, outputLocation, kitMode, setKit],
  );
}

export function useGenerationRequest(inputs: GenerationInputs) {
  const [generating, setGenerating] = useState(false);
  const { apiBaseUrl, settings, source, held } = inputs;
  const syncKit = useKitSync(apiBaseUrl, inputs.outputLocation, settings.kitMode, held.setKit);

  const generate = async () => {
    setGenerating(true);
    inputs.showStep(3);
    held.setKit(null);
    held.setKitId(null);
    const controller = new AbortController();
    const timer = setTimeout(() => controller.abort(), GENERATE_TIMEOUT_MS);
    try {
      const body = generationBody({
        folders: source.folders,
        useLibrary: source.useLibrary,
        scannedSamples: source.scanned,
        modelName: inputs.modelName,
        llmUrl: inputs.llmUrl,
        direction: inputs.direction,
        strictMode: settings.strictMode,
        includeMelodic: settings.includeMelodic,
        includeLoops: settings.includeLoops,
        kitType: settings.kitType,
        kitMode: settings.kitMode,
        padPresetId: inputs.activeLayout.id,
        curationMode: settings.curationMode,
        maxDurationSec: settings.lengthCap,
        articulations: settings.articulations,
        outputDir: inputs.outputLocation,
      });
      const reply = await postGeneration(apiBaseUrl, body, controller.signal);
      if (!reply.ok) {
        held.setKit({ error: generationFailureText(reply.status, reply.body, reply.isJson) });
        return;
      }
      let kit = reply.kit;
      if (Array.isArray(kit.selected_samples) && !kit.error) {
        const before = kit.selected_samples;
        const relaid = relayKit(before, kit.quadrant_samples, inputs.activeLayout);
        if (padsMoved(before, relaid.pads)) {
          kit = { ...kit, selected_samples: relaid.pads, quadrant_samples: relaid.zones ?? kit.quadrant_samples };
          syncKit(kit, relaid.pads, relaid.zones ?? [], kit.kit_mode);
        }
      }
      held.setKit(kit);
      if (typeof kit.warning === 'string' && kit.warning !== '') pushNotice('warning', 'Kit not recorded', kit.warning);
      if (typeof kit.kit_id === 'number') held.setKitId(kit.kit_id);
      if (kit.kit_mode === 'clip_8x8') held.setGridView('clip_matrix');
      else if (kit.kit_mode === 'mpce_64' || Array.isArray(kit.quadrant_samples)) held.setGridView('mpce_16');
    } catch (error) {
      console.error(error);
      held.setKit({
        error: controller.signal.aborted
          ? 'Generation timed out. The LLM may be overloaded — try again.'
          : 'Failed to connect to backend engine.',
      });
    } finally {
      clearTimeout(timer);
      setGenerating(false);
    }
  };

  return { generating, generate, syncKit };
}
