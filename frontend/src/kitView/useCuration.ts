// The curation box's actions: running the engine's curation again on the
// held kit, and the user's rating of how well the kit followed the direction.
import { useState } from 'react';
import type { SampleRecord } from '../frame/types';
import { applyCurateReply, curateRequest } from '../kitSession/requests';
import type { KitSession } from '../kitSession/session';
import { notifyError } from '../notices';
import type { AudioPreviewEngine } from '../padEngine';
import { str } from './model';
import * as engineCalls from './requests';

export interface CurationOptions {
  apiBaseUrl: string;
  kit: KitSession;
  setKit: (update: (kit: KitSession | null) => KitSession | null) => void;
  kitId: number | null;
  curationMode: string;
  lengthCap: number;
  padPresetId: string | undefined;
  outputLocation: string;
  generationKitMode: string;
}

export function useCuration(options: CurationOptions, engine: AudioPreviewEngine) {
  const { apiBaseUrl, kit, setKit, kitId } = options;
  const [curating, setCurating] = useState(false);
  const [promptRating, setPromptRating] = useState(0);
  const [hoverStar, setHoverStar] = useState(0);

  const recurate = async () => {
    setCurating(true);
    try {
      const { ok, reply } = await engineCalls.curateKit(
        apiBaseUrl,
        curateRequest(kit, {
          curationMode: options.curationMode,
          maxDurationSec: options.lengthCap,
          padPresetId: options.padPresetId,
          outputLocation: options.outputLocation,
          generationKitMode: options.generationKitMode,
        }),
      );
      if (ok && Array.isArray(reply.selected_samples)) {
        // The curation stands even when writing the kit again failed.
        if (typeof reply.export_error === 'string')
          notifyError("The curated kit couldn't be written", reply.export_error);
        setKit((k) => (k ? applyCurateReply(k, reply) : k));
        engine.preload((reply.selected_samples as SampleRecord[]).map((s) => str(s?.filepath)));
      }
    } catch (error) {
      console.error('Curate kit failed:', error);
    } finally {
      setCurating(false);
    }
  };

  // Only a kit the engine recorded can be rated.
  const ratePrompt = async (stars: number) => {
    if (kitId === null) return;
    setPromptRating(stars);
    try {
      await engineCalls.rateKitPrompt(apiBaseUrl, kitId, stars);
    } catch {
      console.error('Kit prompt rating failed');
    }
  };

  return { curating, recurate, promptRating, ratePrompt, hoverStar, setHoverStar, litStars: hoverStar || promptRating };
}

export type Curation = ReturnType<typeof useCuration>;
