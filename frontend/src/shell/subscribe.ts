// Subscribes to a shell event the way every view does: through the event
// module loaded on demand, else through the shell's global API object, else
// not at all (a plain browser). Failures stay quiet. The returned function
// removes the listener, also when the subscription completes after it was
// called.
import { shellApi, type ShellEventHandler, type Unlisten } from './desktop';

export function subscribeShellEvent<T>(event: string, handler: ShellEventHandler<T>): Unlisten {
  let unlisten: Unlisten | undefined;
  let cancelled = false;
  const keep = (fn: Unlisten) => {
    if (cancelled) fn();
    else unlisten = fn;
  };
  void (async () => {
    try {
      const module = await import('./event');
      keep(await module.listen<T>(event, handler));
      return;
    } catch {
      // fall through to the global object
    }
    try {
      const api = shellApi();
      if (api?.event?.listen) keep(await api.event.listen<T>(event, handler));
    } catch {
      // no shell: drops are simply not offered
    }
  })();
  return () => {
    cancelled = true;
    if (unlisten) {
      const fn = unlisten;
      unlisten = undefined;
      try {
        fn();
      } catch {
        // already gone
      }
    }
  };
}
