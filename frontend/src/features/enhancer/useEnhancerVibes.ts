// The vibes the engine offers, the chosen one's preset and the producer's
// changes to its parameters; each change renders the current file again.
import { useEffect, useRef } from 'react';
import { changeParam, type Params } from './model';
import * as engine from './requests';
import type { EnhancerState } from './enhancerState';

export function useEnhancerVibes(apiBaseUrl: string, s: EnhancerState, render: (file: string, with_?: Params | null) => Promise<void>) {
  const { setVibes, setVibe, currentFile, params, setParams, paramsRef, state } = s;
  // --- vibes and parameters ------------------------------------------------------
  const chooseVibe = async (name: string) => {
    setVibe(name);
    try {
      const p = await engine.preset(apiBaseUrl, name);
      if (!p) return;
      setParams(p);
      if (currentFile) void render(currentFile, p);
    } catch (e) {
      console.error('Failed to load preset:', e);
    }
  };

  const chooseVibeRef = useRef(chooseVibe);
  chooseVibeRef.current = chooseVibe;

  const setParam = (key: string, value?: string) => {
    if (!params) return;
    const next = changeParam(params, key, value);
    setParams(next);
    if (currentFile) void render(currentFile, next);
  };

  useEffect(() => {
    let alive = true;
    void (async () => {
      try {
        const names = await engine.vibes(apiBaseUrl);
        const p = await engine.preset(apiBaseUrl, 'Modern Trap');
        if (!alive) return;
        setVibes(names);
        if (p && !paramsRef.current) {
          paramsRef.current = p;
          setParams(p);
          // A file handed over with the first mount waited for these.
          if (state.current.currentFile) void render(state.current.currentFile, p);
        }
      } catch (e) {
        console.error('Failed to load enhancer vibes:', e);
      }
    })();
    return () => {
      alive = false;
    };
  }, [apiBaseUrl]);
  return { chooseVibe, chooseVibeRef, setParam };
}
