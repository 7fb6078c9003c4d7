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

  useEffect(() => {
    let cancelled = false;
    const controller = new AbortController();
    const timer = setTimeout(() => controller.abort(), 6000);
    setLoadState((state) => (state === 'ready' ? state : 'loading'));
    engineFetch(`${apiBaseUrl}/api/library/stats`, { signal: controller.signal })
      .then(async (response) => {
        if (!response.ok) throw new Error('Library unavailable');
        const body = (await response.json()) as Stats;
        if (cancelled) return;
        setStats(body);
        setLoadState('ready');
      })
      .catch(() => {
        if (!cancelled) setLoadState('offline');
      })
      .finally(() => clearTimeout(timer));
    return () => {
      cancelled = true;
      clearTimeout(timer);
      controller.abort();
    };
  }, [apiBaseUrl, shown]);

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
