// Whether the engine answers. Every engine call that cannot go through marks
// it down and every answer marks it up again, so the frame shows one clear
// "engine not running" state instead of a notice per view and per call.
import { useSyncExternalStore } from 'react';

type Listener = () => void;

let down = false;
const listeners = new Set<Listener>();

function set(next: boolean): void {
  if (down === next) return;
  down = next;
  for (const l of [...listeners]) l();
}

export const markEngineUnreachable = () => set(true);
export const markEngineAnswered = () => set(false);
export const engineDown = () => down;

export function subscribeEngineStatus(listener: Listener): () => void {
  listeners.add(listener);
  return () => {
    listeners.delete(listener);
  };
}

export function useEngineDown(): boolean {
  return useSyncExternalStore(subscribeEngineStatus, engineDown, engineDown);
}

export function resetEngineStatusForTests(): void {
  down = false;
  listeners.clear();
}
