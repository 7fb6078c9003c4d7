// The view's own message line: a new banner replaces the current one, and
// each is cleared 5 s after it is set.
import { useCallback, useEffect, useRef, useState } from 'react';

export interface Banner {
  type: 'ok' | 'error';
  text: string;
}

export const BANNER_MS = 5000;

export function useBanner() {
  const [banner, setBanner] = useState<Banner | null>(null);
  const timer = useRef<ReturnType<typeof setTimeout> | null>(null);
  const clear = useCallback(() => {
    if (timer.current) clearTimeout(timer.current);
    timer.current = null;
    setBanner(null);
  }, []);
  const show = useCallback((type: Banner['type'], text: string) => {
    if (timer.current) clearTimeout(timer.current);
    setBanner({ type, text });
    timer.current = setTimeout(() => {
      timer.current = null;
      setBanner(null);
    }, BANNER_MS);
  }, []);
  useEffect(() => () => void (timer.current && clearTimeout(timer.current)), []);
  return { banner, show, clear };
}
