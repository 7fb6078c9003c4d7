// The engine calls of the kit view, one function a route. They answer what
// the engine said (or throw when the engine could not be reached); the hooks
// decide what a reply does to the kit. A failed call also raises the page's
// engine-failure notice through the wrapped fetch.
import { engineFetch, exchange, postJson, type Reply } from '../../engine/engineClient';
import type { SoundRecord } from '../../engine/sound';
import type { AudioDetail } from '../../kitSession/requests';

export const swapPad = (base: string, body: Reply) => exchange(postJson(`${base}/api/swap-pad`, body));
export const swapZone = (base: string, body: Reply) => exchange(postJson(`${base}/api/swap-quadrant`, body));
export const curateKit = (base: string, body: Reply) => exchange(postJson(`${base}/api/agent/curate-kit`, body));
export const polishKit = (base: string, body: Reply) => exchange(postJson(`${base}/api/enhancer/polish-kit`, body));

// The engine's audio file chooser: the chosen sound, or nothing.
export async function pickFile(base: string): Promise<SoundRecord | null> {
  const reply = (await (await engineFetch(`${base}/api/pick-file`)).json()) as Reply;
  const sample = reply.sample;
  return reply.status === 'success' && !!sample && typeof sample === 'object' ? (sample as SoundRecord) : null;
}

// The engine's multi-file chooser: the chosen sounds (none when cancelled).
export async function pickFiles(base: string): Promise<SoundRecord[]> {
  const reply = (await (await engineFetch(`${base}/api/pick-multiple-files`)).json()) as Reply;
  return reply.status === 'success' && Array.isArray(reply.samples) ? (reply.samples as SoundRecord[]) : [];
}

// The engine's analysis of a file; nothing when it has none.
export async function analyzeDetail(base: string, filepath: string): Promise<AudioDetail> {
  const reply = (await (await postJson(`${base}/api/analyze-detail`, { filepath })).json()) as { status?: string; detail?: AudioDetail };
  return reply.status === 'ok' && reply.detail ? reply.detail : {};
}

export const rateSample = (base: string, filepath: string, rating: number, vibe: string) =>
  postJson(`${base}/api/library/rate`, { filepath, rating, vibe });

export const rateKitPrompt = (base: string, kitId: number, rating: number) =>
  exchange(postJson(`${base}/api/library/rate-kit-prompt`, { kit_id: kitId, rating }));

// The library's statistics (its recent kits carry their stars).
export const libraryStats = (base: string) => exchange(engineFetch(`${base}/api/library/stats`));
