// The edits of the kit view that change the kit: pad and zone swaps, files
// loaded from disk into zones, a sound a tool dialog places on a pad, the
// love marks, and a new pad layout. Every change replaces the held kit; zone
// and placement edits and a re-lay also rewrite the kit folder (syncKit).
import { useRef, useState } from 'react';
import type { SoundRecord } from '../../engine/sound';
import { defaultProfile, profileFor } from '../../padEngine';
import type { PadTopographyPreset } from '../../padPresets/presets';
import {
  applySwapPadReply,
  applySwapZoneReply,
  loadIntoZones,
  placedEntry,
  placeEntryOnKit,
  placementNeedsAnalysis,
  swapPadRequest,
  swapZoneRequest,
  zoneSwapKitMode,
  type AudioDetail,
  type EditContext,
  type PadPlacement,
} from '../../kitSession/requests';
import { padsMoved, relayKit, type GridView, type KitSession } from '../../kitSession/session';
import { categoryOf, fileOf, padsOf, percOf, ratingMarks, str } from './model';
import * as engineCalls from './requests';
import type { Audition } from './useAudition';

export interface KitEditingOptions {
  apiBaseUrl: string;
  kit: KitSession;
  setKit: (update: (kit: KitSession | null) => KitSession | null) => void;
  direction: string;
  editContext: EditContext;
  setGenerationKitMode: (mode: string) => void;
  setGridView: (view: GridView) => void;
  setActiveLayout: (preset: PadTopographyPreset) => void;
  syncKit: (kit: KitSession, pads: SoundRecord[], zones: SoundRecord[], mode?: string) => void;
}

export function useKitEditing(options: KitEditingOptions, audition: Audition) {
  const { apiBaseUrl, kit, setKit, syncKit } = options;
  const { engine } = audition;
  const pads = padsOf(kit);
  // Replies that arrive later edit the kit held at that moment, not the one
  // the click saw.
  const latest = useRef(kit);
  latest.current = kit;

  // The love marks: the rating each pad's record carries, unless the user
  // rated the file since. Worked out on every render rather than copied in an
  // effect, so a mark set just after the kit changed is not overwritten.
  const [rated, setRated] = useState<Record<string, number>>({});
  const marks: Record<string, number> = { ...ratingMarks(pads), ...rated };
  const [swapping, setSwapping] = useState<Record<number, boolean>>({});
  // one pad swap at a time for the whole kit
  const swapBusy = useRef(false);

  const becomeZoneKit = () => {
    options.setGenerationKitMode('mpce_64');
    options.setGridView('mpce_16');
  };

  // A new sound of zone q plays the way the zone plays.
  const playNewZoneSound = (sample: SoundRecord, p: number, q: number) => {
    const file = fileOf(sample);
    engine.preload([file]);
    audition.playAsZone(file, q, audition.zoneArticulation(p, q), profileFor(categoryOf(sample), percOf(sample)));
  };

  const swapPad = async (i: number) => {
    if (swapBusy.current) return;
    swapBusy.current = true;
    setSwapping((s) => ({ ...s, [i]: true }));
    try {
      const { ok, reply } = await engineCalls.swapPad(apiBaseUrl, swapPadRequest(kit, i, options.editContext));
      if (ok && Array.isArray(reply.selected_samples)) {
        setKit((k) => (k ? applySwapPadReply(k, reply) : k));
        if (Array.isArray(reply.quadrant_samples)) engine.preload((reply.quadrant_samples as SoundRecord[]).map((z) => str(z?.filepath)));
      } else {
        console.warn('Swap failed', reply);
      }
    } catch (error) {
      console.error('Swap request failed:', error);
    } finally {
      swapBusy.current = false;
      setSwapping((s) => ({ ...s, [i]: false }));
    }
  };

  const swapZone = async (p: number, q: number) => {
    try {
      const { ok, reply } = await engineCalls.swapZone(apiBaseUrl, swapZoneRequest(kit, p, q, options.editContext));
      if (!ok || !Array.isArray(reply.quadrant_samples)) return;
      if (zoneSwapKitMode(reply) === 'mpce_64') becomeZoneKit();
      setKit((k) => (k ? applySwapZoneReply(k, reply) : k));
      const replacement = reply.replacement_sample as SoundRecord | undefined;
      if (fileOf(replacement)) playNewZoneSound(replacement!, p, q);
    } catch (error) {
      console.error('Swap quadrant sound failed:', error);
    }
  };

  const browseZone = async (p: number, q: number) => {
    try {
      const sample = await engineCalls.pickFile(apiBaseUrl);
      if (!sample) return;
      const edit = loadIntoZones(latest.current, p, q, [sample]);
      becomeZoneKit();
      setKit(() => edit.kit);
      playNewZoneSound(sample, p, q);
      syncKit(edit.kit, edit.pads, edit.zones, 'mpce_64');
    } catch (error) {
      console.error('Browse quadrant sound failed:', error);
    }
  };

  const loadFour = async (p: number) => {
    try {
      const chosen = await engineCalls.pickFiles(apiBaseUrl);
      if (chosen.length === 0) return;
      const samples = chosen.slice(0, 4);
      const edit = loadIntoZones(latest.current, p, 0, samples);
      becomeZoneKit();
      setKit(() => edit.kit);
      engine.preload(samples.map((s) => str(s.filepath)));
      audition.playAsZone(str(samples[0].filepath), 0, 'Body', defaultProfile);
      syncKit(edit.kit, edit.pads, edit.zones, 'mpce_64');
    } catch (error) {
      console.error('Load 4 sounds failed:', error);
    }
  };

  const placeOnPad = async (placement: PadPlacement) => {
    let detail: AudioDetail = {};
    if (placementNeedsAnalysis(placement)) {
      try {
        detail = await engineCalls.analyzeDetail(apiBaseUrl, placement.filepath);
      } catch {
        // the entry carries what the tool measured
      }
    }
    const edit = placeEntryOnKit(latest.current, placedEntry(placement, detail));
    setKit(() => edit.kit);
    engine.preload([placement.filepath]);
    audition.playAsZone(placement.filepath, 0, 'Body', profileFor(placement.category ?? ''));
    syncKit(edit.kit, edit.pads, edit.zones);
  };

  const toggleLove = async (i: number) => {
    const file = fileOf(pads[i]);
    if (!file) return;
    const rating = marks[file] === 1 ? 0 : 1;
    setRated((m) => ({ ...m, [file]: rating }));
    try {
      await engineCalls.rateSample(apiBaseUrl, file, rating, options.direction);
    } catch (error) {
      console.error('Rating failed', error);
    }
  };

  // A new active layout re-lays the pads (their zones move with them) and
  // writes the kit again when a pad moved.
  const changeLayout = (preset: PadTopographyPreset) => {
    options.setActiveLayout(preset);
    if (pads.length === 0) return;
    const relaid = relayKit(pads, kit.quadrant_samples, preset);
    if (!padsMoved(pads, relaid.pads)) return;
    const next: KitSession = { ...kit, selected_samples: relaid.pads, quadrant_samples: relaid.zones ?? kit.quadrant_samples };
    setKit(() => next);
    syncKit(next, relaid.pads, relaid.zones ?? []);
  };

  return {
    marks,
    isLoved: (file: string) => marks[file] === 1,
    swapping,
    swapPad,
    swapZone,
    browseZone,
    loadFour,
    placeOnPad,
    toggleLove,
    changeLayout,
  };
}

export type KitEditing = ReturnType<typeof useKitEditing>;
