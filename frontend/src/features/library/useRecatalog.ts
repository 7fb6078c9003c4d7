// The re-catalog panel: one status request on mount, a 2 s poll while the job
// runs (at most one timer), and the timer cleared when the view goes away.
import { useCallback, useEffect, useRef, useState } from 'react';
import * as api from './requests';
import { recatalogEndText, recatalogStartText, type RecatalogStatus } from './model';

export type { RecatalogStatus };

export const POLL_MS = 2000;

const asStatus = (r: api.Reply): RecatalogStatus => ({
  running: r.running === true,
  processed: Number(r.processed ?? 0) || 0,
  total: Number(r.total ?? 0) || 0,
  reclassified: Number(r.reclassified ?? 0) || 0,
  cancelled: r.cancelled === true,
  unreadableCount: Number(r.unreadable_count ?? 0) || 0,
  error: typeof r.error === 'string' && r.error !== '' ? r.error : null,
});

export function useRecatalog(
  apiBaseUrl: string,
  show: (type: 'ok' | 'error', text: string) => void,
  reload: () => void,
) {
  const [status, setStatus] = useState<RecatalogStatus | null>(null);
  const timer = useRef<ReturnType<typeof setInterval> | null>(null);
  // The callers' callbacks may change every render; the poll must not.
  const callbacks = useRef({ show, reload });
  callbacks.current = { show, reload };

  // Polling follows a run from the reply that says it runs to the reply that
  // says it ended, started and stopped right where those replies are read: an
  // effect reading the rendered status could run after a later reply ended
  // the run and start polling again.
  const mounted = useRef(true);
  const pollRef = useRef<() => Promise<void>>(async () => undefined);
  const follow = (running: boolean) => {
    if (running && !timer.current && mounted.current) timer.current = setInterval(() => void pollRef.current(), POLL_MS);
    if (!running && timer.current) {
      clearInterval(timer.current);
      timer.current = null;
    }
  };

  const poll = useCallback(async () => {
    try {
      const x = await api.recatalogStatus(apiBaseUrl);
      const next = asStatus(x.reply);
      setStatus(next);
      const following = timer.current !== null;
      follow(next.running);
      if (!next.running && following && (next.total > 0 || next.error)) {
        const end = recatalogEndText(next);
        callbacks.current.show(end.type, end.text);
        callbacks.current.reload();
      }
    } catch {
      // the next poll asks again
    }
  }, [apiBaseUrl]);
  pollRef.current = poll;

  useEffect(() => {
    void poll();
  }, [poll]);

  useEffect(() => {
    mounted.current = true;
    return () => {
      mounted.current = false;
      follow(false);
    };
  }, []);

  const start = async () => {
    try {
      const x = await api.startRecatalog(apiBaseUrl);
      if (x.reply.status !== 'started') {
        // The engine's own reason, such as a run that is still going.
        const why = typeof x.reply.message === 'string' ? ` ${x.reply.message}` : '';
        show('error', `Could not start re-catalog job.${why}`);
        return;
      }
      const queued = Number(x.reply.queued ?? 0) || 0;
      show('ok', recatalogStartText(queued));
      // Nothing queued: the engine started no run, so there is nothing to poll.
      if (queued > 0) {
        setStatus({ running: true, processed: 0, total: queued, reclassified: 0, cancelled: false, unreadableCount: 0, error: null });
        follow(true);
      }
    } catch {
      show('error', 'Could not start re-catalog job.');
    }
  };

  const stop = () => void api.stopRecatalog(apiBaseUrl).catch(() => undefined);

  return { status, start, stop };
}
