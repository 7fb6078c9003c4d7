// What reaches the enhancer from outside: the active kit (its vibe, name and
// pads), files handed over by the frame and files dropped on the window; and
// the preview of the output name.
import { useEffect } from 'react';
import type { ActiveKit } from '../../frame/types';
import { subscribeShellEvent } from '../../shell/subscribe';
import { directionVibe } from '../../kitSession/directionVibe';
import { stemOf } from './model';
import * as engine from './requests';
import { str, type EnhancerState } from './enhancerState';

export function useEnhancerIntake(
  s: EnhancerState,
  intake: {
    shown: boolean;
    activeKit: ActiveKit | null;
    initialDroppedFiles: string[];
    chooseVibeRef: { current: (name: string) => Promise<void> };
    loadPaths: (paths: string[], append?: boolean) => void;
    loadFilesRef: { current: (files: File[], append?: boolean) => Promise<void> };
  },
) {
  const { shownRef, vibes, setKitName, setHover, queueRef } = s;
  const { shown, activeKit, initialDroppedFiles, chooseVibeRef, loadPaths, loadFilesRef } = intake;
  // --- the active kit and dropped files ------------------------------------------
  useEffect(() => {
    if (!shown || !activeKit || activeKit.samples.length === 0) return;
    // The kit's own direction picks the vibe where one names it, and its name
    // goes into the output names unless the producer typed one.
    // Its preset comes with it, so that what is rendered is what the vibe says.
    const named = directionVibe(activeKit.vibe, vibes);
    if (vibes.length > 0 && (named !== vibes[0] || vibes.includes(activeKit.vibe))) void chooseVibeRef.current(named);
    if (activeKit.kitName) setKitName((k) => k || activeKit.kitName);
    if (queueRef.current.length === 0) {
      const paths = activeKit.samples.map((s) => str(s.filepath)).filter((p) => p !== '');
      if (paths.length > 0) loadPaths(paths);
    }
  }, [shown, activeKit, vibes, loadPaths]);

  useEffect(() => {
    if (initialDroppedFiles.length > 0) loadPaths(initialDroppedFiles);
  }, [initialDroppedFiles, loadPaths]);

  // Native drops reach the view through the frame's hand-over; the hover
  // state comes from the shell, and HTML drags over the window count too.
  useEffect(() => {
    const offHover = subscribeShellEvent<unknown>('native-file-hover', (event) => setHover(event?.payload === true));
    const over = (e: DragEvent) => {
      if (!shownRef.current) return;
      e.preventDefault();
      setHover(true);
    };
    const leave = (e: DragEvent) => {
      if (!shownRef.current) return;
      e.preventDefault();
      if (e.clientX <= 0 || e.clientY <= 0 || e.clientX >= window.innerWidth || e.clientY >= window.innerHeight)
        setHover(false);
    };
    const drop = (e: DragEvent) => {
      if (!shownRef.current) return;
      e.preventDefault();
      setHover(false);
      const files = Array.from(e.dataTransfer?.files ?? []);
      if (files.length > 0) void loadFilesRef.current(files);
    };
    window.addEventListener('dragover', over);
    window.addEventListener('dragleave', leave);
    window.addEventListener('drop', drop);
    return () => {
      offHover();
      window.removeEventListener('dragover', over);
      window.removeEventListener('dragleave', leave);
      window.removeEventListener('drop', drop);
    };
  }, []);
}

export function useNamePreview(apiBaseUrl: string, s: EnhancerState) {
  const { vibe, currentFile, before, author, kitName, template, setNamePreview } = s;
  // --- name preview --------------------------------------------------------------
  useEffect(() => {
    let alive = true;
    void (async () => {
      try {
        const { reply } = await engine.formatName(apiBaseUrl, {
          template,
          author,
          kit: kitName,
          instrument: before?.instrument || 'Kick',
          original_name: currentFile ? stemOf(currentFile) : 'sample',
          vibe,
          index: 0,
        });
        if (alive && typeof reply.formatted_name === 'string') setNamePreview(`${reply.formatted_name}.wav`);
      } catch (e) {
        console.error('Name preview error:', e);
      }
    })();
    return () => {
      alive = false;
    };
  }, [apiBaseUrl, template, author, kitName, before, currentFile, vibe]);
}
