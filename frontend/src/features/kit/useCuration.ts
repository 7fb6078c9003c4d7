// The curation box's actions: running the engine's curation again on the
// held kit, and the user's rating of how well the kit followed the direction.
import { useEffect, useState } from 'react';
import type { SoundRecord } from '../../engine/sound';
import { applyCurateReply, curateRequest } from '../../kitSession/requests';
import type { KitSession } from '../../kitSession/session';
import { notifyError } from '../../ui/notices';
import type { AudioPreviewEngine } from '../../padEngine';
import { kitStarsIn, storedStars, str } from './model';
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
        engine.preload((reply.selected_samples as SoundRecord[]).map((s) => str(s?.filepath)));
      }
    } catch (error) {
      console.error('Curate kit failed:', error);
    } finally {
      setCurating(false);
    }
  };

  // A recorded kit shows the stars the library holds for it.
  useEffect(() => {
    setPromptRating(0);
    if (kitId === null) return;
    let current = true;
    engineCalls
      .libraryStats(apiBaseUrl)
      .then(({ ok, reply }) => {
        if (current && ok) setPromptRating((shown) => shown || kitStarsIn(reply, kitId));
      })
      .catch(() => {});
    return () => {
      current = false;
    };
  }, [apiBaseUrl, kitId]);

  // Only a kit the engine recorded can be rated; the stars shown are those
  // the engine says it stored.
  const ratePrompt = async (stars: number) => {
    if (kitId === null) return;
    try {
      const { ok, reply } = await engineCalls.rateKitPrompt(apiBaseUrl, kitId, stars);
      const stored = storedStars(ok, reply);
      if (stored === null) console.error('Kit prompt rating failed');
      else setPromptRating(stored);
    } catch {
      console.error('Kit prompt rating failed');
    }
  };

  return { curating, recurate, promptRating, ratePrompt, hoverStar, setHoverStar, litStars: hoverStar || promptRating };
}

export type Curation = ReturnType<typeof useCuration>;
