// Scans the source folder for kits. Typing waits for a short pause before it
// asks, and only the reply for the field's current text is taken: a slow
// reply for an older text never replaces a newer one.
import { useCallback, useEffect, useRef, useState } from 'react';
import { readScan, SCAN_PAUSE_MS, type ScanResult } from './model';
import { scanSource } from './requests';

export function useSourceScan(apiBaseUrl: string) {
  const [scanning, setScanning] = useState(false);
  const [result, setResult] = useState<ScanResult | null>(null);
  // The number of the request for the current text; every newer text bumps it.
  const current = useRef(0);
  const timer = useRef<ReturnType<typeof setTimeout> | undefined>(undefined);

  useEffect(
    () => () => {
      clearTimeout(timer.current);
      current.current += 1;
    },
    [],
  );

  const send = useCallback(
    async (path: string, id: number) => {
      setScanning(true);
      try {
        const { reply } = await scanSource(apiBaseUrl, path);
        if (id === current.current) setResult(readScan(reply));
      } catch (e) {
        if (id !== current.current) return;
        console.error('Scan error:', e);
        setResult(null);
      } finally {
        if (id === current.current) setScanning(false);
      }
    },
    [apiBaseUrl],
  );

  // pauseMs 0 asks at once (a picked folder, a folder handed over).
  const scan = useCallback(
    (text: string, pauseMs = 0) => {
      clearTimeout(timer.current);
      const id = ++current.current;
      if (text.trim() === '') {
        setScanning(false);
        setResult(null);
        return;
      }
      if (pauseMs <= 0) void send(text, id);
      else timer.current = setTimeout(() => void send(text, id), pauseMs);
    },
    [send],
  );

  const scanTyped = useCallback((text: string) => scan(text, SCAN_PAUSE_MS), [scan]);

  return { scanning, result, scan, scanTyped };
}
