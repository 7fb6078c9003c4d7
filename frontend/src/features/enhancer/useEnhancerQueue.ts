// The queue of files to enhance: loading paths, dropped or chosen files,
// removing one and clearing all.
import { useCallback, useRef } from 'react';
import { pushNotice } from '../../ui/notices';
import { isSupportedAudio, loadStatus, mergeQueue, removeFromQueue } from './model';
import * as engine from './requests';
import type { EnhancerState } from './enhancerState';

export function useEnhancerQueue(apiBaseUrl: string, s: EnhancerState, select: (file: string) => void) {
  const {
    currentFile,
    setCurrentFile,
    queue,
    setQueue,
    setBatchResult,
    setBefore,
    setAfter,
    setEnhancedFile,
    setStatus,
    queueRef,
  } = s;
  // --- loading ------------------------------------------------------------------
  const loadPaths = useCallback(
    (paths: string[], append = false) => {
      const kept = paths.filter(isSupportedAudio);
      if (kept.length === 0) {
        pushNotice('warning', 'No supported audio files found', 'Use .wav, .aif, .aiff, .mp3, .flac, .ogg or .snd files.');
        return;
      }
      const next = mergeQueue(queueRef.current, kept, append);
      queueRef.current = next;
      setQueue(next);
      setBatchResult(null);
      select(next[0] ?? '');
      setStatus(loadStatus(next));
    },
    [select],
  );

  const loadFiles = useCallback(
    async (files: File[], append = false) => {
      const kept = files.filter((f) => isSupportedAudio(f.name));
      if (kept.length === 0) {
        pushNotice('warning', 'Those files are not supported audio', 'Drop .wav, .aif, .aiff, .mp3, .flac, .ogg or .snd files.');
        return;
      }
      const paths: string[] = [];
      for (const f of kept) {
        const own = (f as File & { path?: unknown }).path;
        if (typeof own === 'string' && own.startsWith('/')) {
          paths.push(own);
          continue;
        }
        try {
          const stored = await engine.uploadSample(apiBaseUrl, f);
          if (stored) paths.push(stored);
        } catch (e) {
          console.error('Failed to upload dropped sample:', e);
        }
      }
      if (paths.length > 0) loadPaths(paths, append);
    },
    [apiBaseUrl, loadPaths],
  );

  const loadFilesRef = useRef(loadFiles);
  loadFilesRef.current = loadFiles;

  const choose = async (append: boolean) => {
    try {
      const paths = await engine.pickFiles(apiBaseUrl);
      if (paths.length > 0) loadPaths(paths, append);
    } catch (e) {
      console.error('Multi-file picker error:', e);
    }
  };

  const remove = (path: string) => {
    const next = removeFromQueue(queue, currentFile, path);
    setQueue(next.queue);
    if (next.current !== currentFile) {
      if (next.current) select(next.current);
      else {
        setCurrentFile('');
        setBefore(null);
        setAfter(null);
        setEnhancedFile('');
      }
    }
  };

  const clear = () => {
    setQueue([]);
    setCurrentFile('');
    setBefore(null);
    setAfter(null);
    setEnhancedFile('');
    setBatchResult(null);
    setStatus('🧹 Sample batch cleared.');
  };
  return { loadPaths, loadFiles, loadFilesRef, choose, remove, clear };
}
