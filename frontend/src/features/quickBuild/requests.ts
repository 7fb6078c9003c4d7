// The engine calls of the quick build view, one function a route. Each answers
// the reply's status flag and body (or throws when the engine could not be
// reached); the hook decides what a reply does to the view.
import { engineFetch, exchange, postJson, type Reply } from '../../engine/engineClient';
import type { Genre } from './model';

export async function fetchGenres(base: string): Promise<Genre[] | null> {
  const { ok, reply } = await exchange(engineFetch(`${base}/api/auto/genres`));
  return ok && reply.status === 'success' && Array.isArray(reply.genres) ? (reply.genres as Genre[]) : null;
}

export const generateKit = (base: string, body: Reply) => exchange(postJson(`${base}/api/auto/generate-kit`, body));
export const chopLoop = (base: string, body: Reply) => exchange(postJson(`${base}/api/auto/chop-loop`, body));
export const exportKeygroup = (base: string, body: Reply) =>
  exchange(postJson(`${base}/api/auto/export-keygroup`, body));
export const swapPad = (base: string, body: Reply) => exchange(postJson(`${base}/api/swap-pad`, body));
export const syncKit = (base: string, body: Reply) => exchange(postJson(`${base}/api/sync-kit`, body));
export const processSample = (base: string, filepath: string) =>
  exchange(postJson(`${base}/api/enhancer/process`, { filepath }));
export const auditHardware = (base: string) => exchange(engineFetch(`${base}/api/mpc-310/audit-hardware`));

export async function pickAudioFile(base: string): Promise<string | null> {
  const { reply } = await exchange(engineFetch(`${base}/api/pick-file`));
  return reply.status === 'success' && typeof reply.file_path === 'string' && reply.file_path ? reply.file_path : null;
}

export async function uploadSample(base: string, file: File): Promise<{ ok: boolean; reply: Reply }> {
  return exchange(
    engineFetch(`${base}/api/enhancer/upload-sample?filename=${encodeURIComponent(file.name)}`, {
      method: 'POST',
      headers: { 'Content-Type': 'application/octet-stream' },
      body: file,
    }),
  );
}

// The path the shell gives a dropped file, when it gives one.
export function shellPath(file: File): string | null {
  const p = (file as File & { path?: unknown }).path;
  return typeof p === 'string' && p.startsWith('/') ? p : null;
}

export const generateImage = (base: string, body: Reply) => exchange(postJson(`${base}/api/auto/generate-image`, body));
export const applyCustomImage = (base: string, body: Reply) =>
  exchange(postJson(`${base}/api/auto/apply-custom-image`, body));
export const exportToMpc = (base: string, body: Reply) => exchange(postJson(`${base}/api/auto/export-to-mpc`, body));

export function uploadArtwork(base: string, file: File, crop: { x: number; y: number; size: number } | undefined) {
  const query = crop ? `?x=${crop.x}&y=${crop.y}&size=${crop.size}` : '';
  return exchange(
    engineFetch(`${base}/api/builder/upload-artwork${query}`, {
      method: 'POST',
      headers: { 'Content-Type': 'application/octet-stream' },
      body: file,
    }),
  );
}

export async function pickImageFile(base: string): Promise<string | null> {
  const { reply } = await exchange(engineFetch(`${base}/api/pick-file?kind=image`));
  return reply.status === 'success' && typeof reply.file_path === 'string' && reply.file_path ? reply.file_path : null;
}

export async function pickFolder(base: string): Promise<string | null> {
  const { reply } = await exchange(engineFetch(`${base}/api/pick-folder`));
  return reply.status === 'success' && typeof reply.folder_path === 'string' && reply.folder_path
    ? reply.folder_path
    : null;
}

export const playUrl = (base: string, path: string) => `${base}/api/play?filepath=${encodeURIComponent(path)}`;
