// Follows the expansion build: from a started reply, the engine's progress
// record every 500 ms until it says the build is no longer running, or the
// view goes away. One request is in flight at a time, and a reply that lands
// after polling stopped is dropped, so a late "running" record never replaces
// the final one.
import { useCallback, useEffect, useState } from 'react';
import { POLL_INTERVAL_MS, type BuildProgress } from './model';
import { buildStatus } from './requests';

function isProgress(reply: unknown): reply is BuildProgress {
  return !!reply && typeof reply === 'object' && typeof (reply as BuildProgress).is_running === 'boolean';
}

export function useBuildPolling(apiBaseUrl: string) {
  const [progress, setProgress] = useState<BuildProgress | null>(null);
  const [polling, setPolling] = useState(false);
  // Counts the builds followed, so that a new start restarts the timer.
  const [run, setRun] = useState(0);

  useEffect(() => {
    if (!polling) return;
    let stopped = false;
    let inFlight = false;
    const tick = async () => {
      if (inFlight || stopped) return;
      inFlight = true;
      try {
        const { reply } = await buildStatus(apiBaseUrl);
        if (stopped || !isProgress(reply)) return;
        setProgress(reply);
        if (!reply.is_running) {
          stopped = true;
          clearInterval(id);
          setPolling(false);
        }
      } catch {
        // a failed poll is skipped; the next one asks again
      } finally {
        inFlight = false;
      }
    };
    const id = setInterval(() => void tick(), POLL_INTERVAL_MS);
    return () => {
      stopped = true;
      clearInterval(id);
    };
  }, [apiBaseUrl, polling, run]);

  const follow = useCallback((first: BuildProgress) => {
    setProgress(first);
    setPolling(true);
    setRun((n) => n + 1);
  }, []);

  return { progress, polling, follow };
}
