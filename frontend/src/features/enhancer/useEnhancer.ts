// The enhancer view's state and engine calls: the queue, the vibe and its
// parameters, analysis and renders of the current file, the audition, the
// name preview, the batch, the kit polish and the hand-offs. Each part is a
// hook of its own over the one state bag; this one joins them.
import type { ActiveKit } from '../../frame/types';
import type { SoundRecord } from '../../engine/sound';
import { lastComponent } from './model';
import { useEnhancerState } from './enhancerState';
import { useEnhancerBatch, useEnhancerSendBack } from './useEnhancerOutput';
import { useEnhancerIntake, useNamePreview } from './useEnhancerIntake';
import { useEnhancerPlayback } from './useEnhancerPlayback';
import { useEnhancerQueue } from './useEnhancerQueue';
import { useEnhancerVibes } from './useEnhancerVibes';

export type { BatchResult } from './enhancerState';

export interface EnhancerOptions {
  apiBaseUrl: string;
  activeKit: ActiveKit | null;
  initialDroppedFiles: string[];
  onSendToTessaloop: (samples: SoundRecord[], kitName: string) => void;
  onReturnToKit: () => void;
  // The frame keeps this view mounted while another is shown: the active kit
  // is adopted, and window drops taken, only while it is on screen, because
  // adopting renders a preview of the first pad.
  shown?: boolean;
}

export function useEnhancer(options: EnhancerOptions) {
  const { apiBaseUrl, activeKit, initialDroppedFiles, onSendToTessaloop, onReturnToKit, shown = true } = options;
  const s = useEnhancerState(shown);
  const { audition, pause, render, select } = useEnhancerPlayback(apiBaseUrl, s);
  const { loadPaths, loadFiles, loadFilesRef, choose, remove, clear } = useEnhancerQueue(apiBaseUrl, s, select);
  const { chooseVibe, chooseVibeRef, setParam } = useEnhancerVibes(apiBaseUrl, s, render);
  useEnhancerIntake(s, { shown, activeKit, initialDroppedFiles, chooseVibeRef, loadPaths, loadFilesRef });
  useNamePreview(apiBaseUrl, s);
  const kit = { activeKit, onSendToTessaloop, onReturnToKit };
  const { enhanceAll, polishKit } = useEnhancerBatch(apiBaseUrl, s, kit);
  const { sendBack, directToMpc } = useEnhancerSendBack(apiBaseUrl, s, kit);
  const { vibes, vibe, currentFile, queue, rendering, analyzing, batchRunning, batchResult, before, after, params } = s;
  const { tab, setTab, side, setSide, playing, matched, setMatched, enhancedFile, renderKey, author, setAuthor } = s;
  const { kitName, setKitName, template, setTemplate, namePreview, status, failures, hover, setHover, polishing } = s;

  const chooseSide = (which: 'A' | 'B') => {
    setSide(which);
    audition(which);
  };

  return {
    vibes,
    vibe,
    currentFile,
    queue,
    rendering,
    analyzing,
    batchRunning,
    batchResult,
    before,
    after,
    params,
    tab,
    setTab,
    side,
    playing,
    matched,
    setMatched,
    enhancedFile,
    renderKey,
    author,
    setAuthor,
    kitName,
    setKitName,
    template,
    setTemplate,
    namePreview,
    status,
    failures: failures.line === status ? failures.lines : [],
    hover,
    setHover,
    polishing,
    loadPaths,
    loadFiles,
    choose,
    select,
    remove,
    clear,
    chooseVibe,
    setParam,
    chooseSide,
    audition,
    pause,
    enhanceAll,
    polishKit,
    sendBack,
    directToMpc,
    lastComponent,
  };
}

export type Enhancer = ReturnType<typeof useEnhancer>;
