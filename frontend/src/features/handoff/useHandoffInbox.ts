// Polls the hand-off bus every four seconds while mounted (one poll at once)
// and accepts or dismisses records. A record that leaves the list here comes
// back with the next poll while the engine still reports it pending.
import { useCallback, useEffect, useRef, useState } from 'react';
import { pushNotice } from '../../ui/notices';
import { POLL_MS, acceptedHandoff, acceptedLine, readPending, unreadableLine, withoutHandoff, type IncomingHandoff } from './model';
import { acceptHandoff, dismissHandoff, fetchPending } from './requests';

export function useHandoffInbox(apiBaseUrl: string, onAccepted: (handoff: IncomingHandoff) => void) {
  const [pending, setPending] = useState<IncomingHandoff[]>([]);
  const [unreadable, setUnreadable] = useState<string | undefined>(undefined);
  const accepted = useRef(onAccepted);
  accepted.current = onAccepted;

  useEffect(() => {
    let alive = true;
    const poll = () => {
      fetchPending(apiBaseUrl)
        .then(({ ok, body }) => {
          const list = readPending(ok, body);
          if (alive && list) {
            setPending(list);
            setUnreadable(unreadableLine(body));
          }
        })
        .catch(() => undefined);
    };
    poll();
    const timer = setInterval(poll, POLL_MS);
    return () => {
      alive = false;
      clearInterval(timer);
    };
  }, [apiBaseUrl]);

  const accept = useCallback(
    async (handoff: IncomingHandoff) => {
      try {
        const reply = await acceptHandoff(apiBaseUrl, handoff.id);
        if ((reply as { status?: unknown } | null)?.status !== 'success') return;
        setPending((list) => withoutHandoff(list, handoff.id));
        const { handoff: loaded, missing } = acceptedHandoff(handoff, reply as Record<string, unknown>);
        accepted.current(loaded);
        pushNotice(missing.length === 0 ? 'success' : 'warning', acceptedLine(handoff, missing));
      } catch (error) {
        console.error('Accept error:', error);
      }
    },
    [apiBaseUrl],
  );

  const dismiss = useCallback(
    async (handoff: IncomingHandoff) => {
      try {
        await dismissHandoff(apiBaseUrl, handoff.id);
        setPending((list) => withoutHandoff(list, handoff.id));
      } catch (error) {
        console.error('Dismiss error:', error);
      }
    },
    [apiBaseUrl],
  );

  return { pending, unreadable, accept, dismiss };
}
