// The loop tool's state and engine calls. Loads, analyses and extractions are
// not serialised; only the reply to the latest analysis and the latest
// extraction counts, so the hit that is placed is the one cut with the key,
// target and pad the user chose last.
import { useCallback, useEffect, useRef, useState } from 'react';
import type { SoundRecord } from '../../engine/sound';
import { useAudition } from '../../engine/useAudition';
import { useLatest } from '../../ui/useLatest';
import {
  extractRequest,
  firstLoop,
  TARGETS,
  type ExtractTransientResult,
  type GroupId,
  type TargetId,
  type TransientCandidate,
} from './model';
import * as api from './requests';

export interface LoopToolOptions {
  isOpen: boolean;
  apiBaseUrl: string;
  currentKey?: string;
  initialPadIndex?: number;
}

const detailOf = (reply: Record<string, unknown>) =>
  typeof reply.detail === 'string' && reply.detail !== '' ? reply.detail : undefined;

export function useLoopTool({ isOpen, apiBaseUrl, currentKey, initialPadIndex }: LoopToolOptions) {
  const [loadedPath, setLoadedPath] = useState('');
  const [target, setTarget] = useState<TargetId>('kick');
  const [rootKey, setRootKey] = useState(currentKey || 'C');
  const [autoTune, setAutoTune] = useState(true);
  const [pad, setPad] = useState(initialPadIndex ?? 0);
  const [slice, setSlice] = useState<number | null>(null);
  const [library, setLibrary] = useState<SoundRecord[]>([]);
  const [libraryLoading, setLibraryLoading] = useState(false);
  const [group, setGroup] = useState<GroupId>('loops');
  const [search, setSearch] = useState('');
  const [analysing, setAnalysing] = useState(false);
  const [extracting, setExtracting] = useState(false);
  const [hits, setHits] = useState<TransientCandidate[]>([]);
  const [result, setResult] = useState<ExtractTransientResult | null>(null);
  const [error, setError] = useState<string | null>(null);
  const audition = useAudition(apiBaseUrl);
  const latestAnalysis = useLatest();
  const latestExtraction = useLatest();
  // what the next click extracts with; read inside callbacks so a burst of
  // clicks never sends a value from before the click
  const choice = useRef({ loadedPath, target, rootKey, autoTune, pad, slice });
  choice.current = { loadedPath, target, rootKey, autoTune, pad, slice };

  useEffect(() => {
    if (initialPadIndex !== undefined) setPad(initialPadIndex);
  }, [initialPadIndex]);
  useEffect(() => {
    if (currentKey) setRootKey(currentKey);
  }, [currentKey]);

  const extract = useCallback(
    async (path: string, t: TargetId, s: number | null, key: string, tune: boolean, toPad: number) => {
      const isLatest = latestExtraction();
      setExtracting(true);
      setError(null);
      try {
        const x = await api.extractTransient(
          apiBaseUrl,
          extractRequest({ path, target: t, slice: s, key, autoTune: tune, pad: toPad }),
        );
        if (!isLatest()) return;
        if (x.reply.status === 'ok') {
          const r = x.reply as unknown as ExtractTransientResult;
          setResult(r);
          if (Array.isArray(r.all_transients)) {
            const all = r.all_transients;
            setHits((h) => (h.length === 0 ? all : h));
          }
        } else {
          setError(detailOf(x.reply) ?? 'Failed to extract transient.');
        }
      } catch {
        if (isLatest()) setError('Error communicating with backend.');
      }
      if (isLatest()) setExtracting(false);
    },
    [apiBaseUrl, latestExtraction],
  );

  const load = useCallback(
    async (path: string) => {
      const isLatest = latestAnalysis();
      // a reply for the previous sound no longer counts
      latestExtraction();
      setExtracting(false);
      setLoadedPath(path);
      setAnalysing(true);
      setError(null);
      setHits([]);
      setResult(null);
      try {
        const x = await api.analyzeTransients(apiBaseUrl, path);
        if (!isLatest()) return;
        if (x.reply.status === 'ok' && Array.isArray(x.reply.transients)) {
          const found = x.reply.transients as TransientCandidate[];
          setHits(found);
          const t = found.length === 1 ? 'oneshot' : choice.current.target;
          setTarget(t);
          setAnalysing(false);
          // Loading only listens: a hit is cut (a file written and added to
          // the library) when the producer picks a target or a slice.
          return;
        }
        setError(detailOf(x.reply) ?? 'Could not detect audio transients.');
      } catch {
        if (isLatest()) setError('Error analyzing audio transients.');
      }
      if (isLatest()) setAnalysing(false);
    },
    [apiBaseUrl, latestAnalysis, latestExtraction],
  );

  // Each time the dialog opens the library is read again; the first loop is
  // loaded when nothing is.
  useEffect(() => {
    if (!isOpen) return;
    let live = true;
    setLibraryLoading(true);
    api
      .librarySamples(apiBaseUrl)
      .then((x) => {
        if (!live) return;
        const list = Array.isArray(x.reply.samples) ? (x.reply.samples as SoundRecord[]) : [];
        setLibrary(list);
        const first = firstLoop(list);
        if (first && choice.current.loadedPath === '' && typeof first.filepath === 'string') void load(first.filepath);
      })
      .catch(() => live && setLibrary([]))
      .finally(() => live && setLibraryLoading(false));
    return () => {
      live = false;
    };
    // only an opening reads the library again
  }, [isOpen, apiBaseUrl]);

  const pickExternal = async () => {
    try {
      const x = await api.pickFile(apiBaseUrl);
      if (x.reply.status === 'success' && typeof x.reply.file_path === 'string' && x.reply.file_path !== '')
        void load(x.reply.file_path);
    } catch {
      setError('Failed to open file picker.');
    }
  };

  const chooseTarget = (t: TargetId) => {
    const c = choice.current;
    setTarget(t);
    if (t === 'manual') return;
    const toPad = TARGETS.find((x) => x.id === t)?.pad ?? c.pad;
    setPad(toPad);
    setSlice(null);
    if (c.loadedPath !== '') void extract(c.loadedPath, t, null, c.rootKey, c.autoTune, toPad);
  };

  const chooseSlice = (index: number) => {
    const c = choice.current;
    setSlice(index);
    if (c.loadedPath !== '') void extract(c.loadedPath, 'manual', index, c.rootKey, c.autoTune, c.pad);
  };

  const chooseKey = (key: string) => {
    const c = choice.current;
    setRootKey(key);
    if (c.loadedPath !== '') void extract(c.loadedPath, c.target, c.slice, key, c.autoTune, c.pad);
  };

  const toggleAutoTune = () => {
    const c = choice.current;
    const on = !c.autoTune;
    setAutoTune(on);
    if (c.loadedPath !== '') void extract(c.loadedPath, c.target, c.slice, c.rootKey, on, c.pad);
  };

  return {
    loadedPath,
    target,
    rootKey,
    autoTune,
    pad,
    slice,
    library,
    libraryLoading,
    group,
    search,
    analysing,
    extracting,
    hits,
    result,
    error,
    audition,
    load,
    pickExternal,
    chooseTarget,
    chooseSlice,
    chooseKey,
    toggleAutoTune,
    setPad,
    setGroup,
    setSearch,
  };
}

export type LoopTool = ReturnType<typeof useLoopTool>;
