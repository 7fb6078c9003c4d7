// The event-listening module. Loaded on demand by the first view that
// subscribes to shell events, so the page pays for it only when it is used.
import { shellApi, type ShellEventHandler, type Unlisten } from './desktop';

export type { ShellEvent, ShellEventHandler, Unlisten } from './desktop';

export async function listen<T>(event: string, handler: ShellEventHandler<T>): Promise<Unlisten> {
  const api = shellApi();
  if (!api?.event?.listen) throw new Error('The desktop shell is not available.');
  return api.event.listen<T>(event, handler);
}
