// The current file's analysis and preview renders, and the A/B audition of
// the source against its render. Only the latest request of each kind counts.
import { useCallback } from 'react';
import { matchedVolume, type Metrics, type Params } from './model';
import * as engine from './requests';
import { str, type EnhancerState } from './enhancerState';

export function useEnhancerPlayback(apiBaseUrl: string, s: EnhancerState) {
  const {
    setCurrentFile,
    setRendering,
    setAnalyzing,
    setBefore,
    setAfter,
    setParams,
    setPlaying,
    setEnhancedFile,
    setRenderKey,
    paramsRef,
    renderTicket,
    analysisTicket,
    audio,
    state,
  } = s;
  // --- audition ---------------------------------------------------------------
  const audition = useCallback(
    (which: 'A' | 'B', fresh?: { file: string; after: Metrics | null; key: number }) => {
      const s = state.current;
      if (!s.currentFile) return;
      const source = which === 'A' ? s.currentFile : fresh?.file || s.enhancedFile || s.currentFile;
      const stamp = which === 'B' ? (fresh?.key ?? s.renderKey) : 0;
      if (!audio.current) {
        audio.current = new Audio();
        audio.current.onended = () => setPlaying(false);
      }
      const el = audio.current;
      el.pause();
      el.src = engine.playUrl(apiBaseUrl, source, stamp);
      el.currentTime = 0;
      el.volume = matchedVolume(which, s.matched, s.before, fresh ? fresh.after : s.after);
      el.play().then(
        () => setPlaying(true),
        () => setPlaying(false),
      );
    },
    [apiBaseUrl],
  );

  const pause = () => {
    audio.current?.pause();
    setPlaying(false);
  };

  // --- analysis and render --------------------------------------------------
  const render = useCallback(
    async (file: string, with_?: Params | null) => {
      const p = with_ ?? paramsRef.current;
      if (!file || !p) return;
      const ticket = ++renderTicket.current;
      setRendering(true);
      try {
        const { reply } = await engine.processFile(apiBaseUrl, file, p, true);
        // Only the latest render counts: a slower earlier reply never
        // replaces what a later one set.
        if (ticket !== renderTicket.current) return;
        const result = reply.result as Record<string, unknown> | undefined;
        if (reply.status === 'success' && result) {
          const post = (result.post_metrics as Metrics) ?? null;
          const out = str(result.output_path);
          const key = state.current.renderKey + 1;
          setAfter(post);
          setEnhancedFile(out);
          setRenderKey(key);
          if (state.current.playing) audition(state.current.side, { file: out, after: post, key });
        }
      } catch (e) {
        console.error('Process failed:', e);
      } finally {
        if (ticket === renderTicket.current) setRendering(false);
      }
    },
    [apiBaseUrl, audition],
  );

  const analyze = useCallback(
    async (file: string) => {
      const ticket = ++analysisTicket.current;
      setAnalyzing(true);
      try {
        const { reply } = await engine.analyze(apiBaseUrl, file);
        if (ticket !== analysisTicket.current) return;
        if (reply.status === 'success' && reply.metrics) {
          const m = reply.metrics as Metrics;
          setBefore(m);
          // The analysed mud frequency is taken for the next render; it
          // starts none of its own.
          if (m.detected_mud_hz && paramsRef.current)
            setParams({ ...paramsRef.current, mud_freq: Math.round(m.detected_mud_hz) });
        }
      } catch (e) {
        console.error('Analysis failed:', e);
      } finally {
        if (ticket === analysisTicket.current) setAnalyzing(false);
      }
    },
    [apiBaseUrl],
  );

  const select = useCallback(
    (file: string) => {
      setCurrentFile(file);
      if (!file) return;
      void analyze(file);
      void render(file);
    },
    [analyze, render],
  );
  return { audition, pause, render, analyze, select };
}
