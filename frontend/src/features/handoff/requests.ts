// The inbox's engine calls. The pending poll is one of the engine client's
// quiet paths: a poll while the engine is away raises no notice.
import { engineFetch, postJson as post } from '../../engine/engineClient';
import { INBOX_SUITE } from './model';

export async function fetchPending(apiBaseUrl: string): Promise<{ ok: boolean; body: unknown }> {
  const response = await engineFetch(`${apiBaseUrl}/api/handoff/pending?target_suite=${encodeURIComponent(INBOX_SUITE)}`);
  return { ok: response.ok, body: await response.json().catch(() => null) };
}

export async function acceptHandoff(apiBaseUrl: string, id: string): Promise<unknown> {
  const response = await post(`${apiBaseUrl}/api/handoff/accept`, { id });
  return response.json().catch(() => null);
}

export async function dismissHandoff(apiBaseUrl: string, id: string): Promise<void> {
  await post(`${apiBaseUrl}/api/handoff/dismiss`, { id });
}
