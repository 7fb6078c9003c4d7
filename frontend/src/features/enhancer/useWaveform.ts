// The waveform view's data: fetched whenever the path (or the reload key,
// which changes with every render of the same path) changes; a reply that
// arrives after a newer request began is dropped.
import { useEffect, useRef, useState } from 'react';
import { errorText } from '../../ui/notices';
import * as engine from './requests';
import type { WaveformData } from './waveform';

export function useWaveform(apiBaseUrl: string, path: string, reloadKey = 0) {
  const [data, setData] = useState<WaveformData | null>(null);
  const [loading, setLoading] = useState(false);
  const [error, setError] = useState<string | null>(null);
  const latest = useRef(0);

  useEffect(() => {
    const ticket = ++latest.current;
    if (!path) {
      setData(null);
      setLoading(false);
      setError(null);
      return;
    }
    setLoading(true);
    setError(null);
    void (async () => {
      try {
        const { reply } = await engine.waveform(apiBaseUrl, path);
        if (ticket !== latest.current) return;
        if (reply.status === 'success' && reply.data && typeof reply.data === 'object') setData(reply.data as WaveformData);
        else setError(typeof reply.message === 'string' ? reply.message : 'Failed to analyze waveform');
      } catch (e) {
        if (ticket !== latest.current) return;
        setError(errorText(e) ?? 'Error loading waveform');
      } finally {
        if (ticket === latest.current) setLoading(false);
      }
    })();
  }, [apiBaseUrl, path, reloadKey]);

  return { data, loading, error };
}
