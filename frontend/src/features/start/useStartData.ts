// What the start view reads from the engine: the library's counts (read again
// whenever the frame shows the view) and the pad layouts, with the dialogs
// that edit them.
import { useCallback, useEffect, useRef, useState } from 'react';
import { engineFetch } from '../../engine/engineClient';
import { builtinPadPresets, hasUserPresets, isPadLayoutOnboarded, type PadTopographyPreset } from '../../padPresets/presets';
import { fetchPadPresets } from '../../padPresets/requests';
import { useShown } from '../library/useShown';
import type { LoadState, Stats } from './model';

export function useLibraryStats(apiBaseUrl: string) {
  const [stats, setStats] = useState<Stats | null>(null);
  const [loadState, setLoadState] = useState<LoadState>('loading');
  // The library card reads the statistics again whenever the frame shows the view.
  const [shown, setShown] = useState(0);
  const root = useRef<HTMLDivElement>(null);
  useShown(root, () => setShown((n) => n + 1));

  // A read the engine did not answer (not reachable yet, or slower than the
  // 6 s) is tried again every few seconds while the view lives: a slow or
  // late engine (a loaded machine, a start still under way) is picked up
  // without the card staying on "offline" until the producer leaves and
  // comes back. An answer that is a failure is not asked again: it has been
  // reported once and would only be reported again.
  const [attempt, setAttempt] = useState(0);
  const retrying = useRef(false);

  useEffect(() => {
    let cancelled = false;
    let retry: ReturnType<typeof setTimeout> | undefined;
    const controller = new AbortController();
    const timer = setTimeout(() => controller.abort(), 6000);
    if (!retrying.current) setLoadState((state) => (state === 'ready' ? state : 'loading'));
    retrying.current = false;
    let answered = false;
    engineFetch(`${apiBaseUrl}/api/library/stats`, { signal: controller.signal })
      .then(async (response) => {
        answered = true;
        if (!response.ok) throw new Error('Library unavailable');
        const body = (await response.json()) as Stats;
        if (cancelled) return;
        setStats(body);
        setLoadState('ready');
      })
      .catch(() => {
        if (cancelled) return;
        setLoadState('offline');
        if (answered) return;
        retry = setTimeout(() => {
          retrying.current = true;
          setAttempt((n) => n + 1);
        }, 3000);
      })
      .finally(() => clearTimeout(timer));
    return () => {
      cancelled = true;
      clearTimeout(timer);
      clearTimeout(retry);
      controller.abort();
    };
  }, [apiBaseUrl, shown, attempt]);

  return { stats, loadState, root };
}

export function usePadLayouts(apiBaseUrl: string) {
  const [layout, setLayout] = useState<PadTopographyPreset>(builtinPadPresets[0]);
  const [userLayouts, setUserLayouts] = useState(false);
  const [studioOpen, setStudioOpen] = useState(false);
  const [setupOpen, setSetupOpen] = useState(false);

  const reloadLayouts = useCallback(async () => {
    const list = await fetchPadPresets(apiBaseUrl);
    setLayout(list.activePreset);
    return list;
  }, [apiBaseUrl]);

  useEffect(() => {
    let alive = true;
    void reloadLayouts().then(() => {
      if (!alive) return;
      const has = hasUserPresets();
      setUserLayouts(has);
      if (!has && !isPadLayoutOnboarded()) setSetupOpen(true);
    });
    return () => {
      alive = false;
    };
  }, [reloadLayouts]);

  return { layout, setLayout, userLayouts, setUserLayouts, studioOpen, setStudioOpen, setupOpen, setSetupOpen, reloadLayouts };
}

export type PadLayouts = ReturnType<typeof usePadLayouts>;
