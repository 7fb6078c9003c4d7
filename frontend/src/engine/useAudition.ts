// One sound at a time through one audio element: clicking the playing sound
// stops it, another one replaces it; the mark clears when it ends or fails.
import { useCallback, useEffect, useRef, useState } from 'react';
import { playElement } from './engineClient';

export function useAudition(apiBaseUrl: string) {
  const [playing, setPlaying] = useState<string | null>(null);
  const audio = useRef<HTMLAudioElement | null>(null);

  const stop = useCallback(() => {
    audio.current?.pause();
    audio.current = null;
    setPlaying(null);
  }, []);

  const toggle = useCallback(
    (filepath: string) => {
      const same = audio.current !== null && playing === filepath;
      stop();
      if (same) return;
      const el = playElement(apiBaseUrl, filepath);
      audio.current = el;
      const done = () => {
        if (audio.current === el) {
          audio.current = null;
          setPlaying(null);
        }
      };
      el.onended = done;
      el.onerror = done;
      setPlaying(filepath);
      el.play().catch(done);
    },
    [apiBaseUrl, playing, stop],
  );

  useEffect(() => () => audio.current?.pause(), []);
  return { playing, toggle, stop };
}
