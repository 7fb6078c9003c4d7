// The kit the generate view holds: taken back from session storage (or the
// frame's active kit) when the view opens, merged with a kit polished
// elsewhere, stored after every change and reported to the frame.
//
// A view opened for a new direction from the start view keeps that direction
// and opens on step 1; the stored kit is held all the same, so the banner and
// the frame's "return to the kit" lead back to it.
import { useEffect, useRef, useState } from 'react';
import type { ActiveKit, PolishedKit } from '../../frame/types';
import { audioPreviewEngine } from '../../padEngine';
import {
  mergePolishedKit,
  persistSession,
  restoreSession,
  writeStoredSession,
  type GridView,
  type KitSession,
} from '../../kitSession/session';

export interface HeldKitInputs {
  direction: string;
  outputLocation: string;
  generationKitMode: string;
  activeKitData: ActiveKit | null;
  externalPolishedKit: PolishedKit | null;
  newDirection: boolean;
  resumeRequest: number;
  onKitChanged: (kit: ActiveKit) => void;
  // what a restore or a merge changes beside the kit
  setDirection: (text: string) => void;
  setOutputLocation: (path: string) => void;
  setKitMode: (mode: string) => void;
  showStep: (step: number) => void;
  // writes a merged kit's folder again, so the kit on disk is the kit heard
  onMerged?: (kit: KitSession) => void;
}

export function heldPads(kit: KitSession | null) {
  return kit && !kit.error && Array.isArray(kit.selected_samples) ? kit.selected_samples : [];
}

const preloadPads = (kit: KitSession) =>
  audioPreviewEngine.preload((kit.selected_samples ?? []).map((s) => s.filepath as string));

export function useHeldKit(inputs: HeldKitInputs) {
  const [kit, setKit] = useState<KitSession | null>(null);
  const [kitId, setKitId] = useState<number | null>(null);
  const [gridView, setGridView] = useState<GridView>('mpce_16');
  const [banner, setBanner] = useState('');

  // Read through a ref: the frame hands new functions on every render, and
  // re-running the effects on them would loop through the frame's own update.
  const latest = useRef(inputs);
  latest.current = inputs;
  const kitRef = useRef(kit);
  kitRef.current = kit;

  useEffect(() => {
    persistSession(kit, inputs.direction, (active) => latest.current.onKitChanged(active));
  }, [kit, inputs.direction]);

  // Once per mount: the frame builds the view afresh for every new direction.
  useEffect(() => {
    if (kitRef.current) return;
    const i = latest.current;
    const restored = restoreSession(i.activeKitData);
    if (!restored) return;
    setKit(restored.kit);
    if (restored.outputDir !== undefined) i.setOutputLocation(restored.outputDir);
    if (restored.kitId !== undefined) setKitId(restored.kitId);
    if (restored.kitMode !== undefined) i.setKitMode(restored.kitMode);
    if (!i.newDirection) {
      if (restored.vibe !== undefined) i.setDirection(restored.vibe);
      i.showStep(3);
    }
    preloadPads(restored.kit);
  }, []);

  // "Return to the kit" from elsewhere in the studio; requests made before
  // this view was built are not for it.
  const resumeSeen = useRef(inputs.resumeRequest);
  useEffect(() => {
    if (inputs.resumeRequest === resumeSeen.current) return;
    resumeSeen.current = inputs.resumeRequest;
    if (heldPads(kitRef.current).length > 0) latest.current.showStep(3);
  }, [inputs.resumeRequest]);

  useEffect(() => {
    const polished = inputs.externalPolishedKit;
    if (!polished || polished.samples.length === 0) return;
    const i = latest.current;
    const merged = mergePolishedKit(polished, {
      held: kitRef.current,
      activeKitData: i.activeKitData,
      direction: i.direction,
      outputLocation: i.outputLocation,
      generationKitMode: i.generationKitMode,
    });
    writeStoredSession(merged, i.direction);
    setKit(merged);
    i.onMerged?.(merged);
    i.showStep(3);
    audioPreviewEngine.preload(polished.samples.map((s) => s.filepath as string));
    setBanner(
      `✨ Received polished kit from Lustrebox! ${polished.samples.length} pads updated. Ready to package with artwork or send to MPC.`,
    );
    const timer = setTimeout(() => setBanner(''), 8000);
    return () => clearTimeout(timer);
    // Only a new polished kit merges; the other values are read as they stand.
  }, [inputs.externalPolishedKit]);

  return { kit, setKit, kitId, setKitId, gridView, setGridView, banner, setBanner };
}

export type HeldKit = ReturnType<typeof useHeldKit>;
