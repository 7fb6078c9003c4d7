// The engine calls of the library view, the folder inspector and the detail
// scanner, one function a route. They answer the HTTP status and the JSON
// body (a body that is not JSON reads as {}), or throw when the engine could
// not be reached; the hooks decide what a reply means.
export type Reply = Record<string, unknown>;
export interface Exchange {
  ok: boolean;
  status: number;
  reply: Reply;
}

export const postJson = (url: string, body?: unknown) =>
  fetch(url, {
    method: 'POST',
    headers: { 'Content-Type': 'application/json' },
    body: body === undefined ? undefined : JSON.stringify(body),
  });

export async function exchange(response: Promise<Response>): Promise<Exchange> {
  const r = await response;
  const reply = (await r.json().catch(() => ({}))) as Reply;
  return { ok: r.ok, status: r.status, reply: reply && typeof reply === 'object' ? reply : {} };
}

export const libraryStats = (base: string) => exchange(fetch(`${base}/api/library/stats`));
export const addPath = (base: string, path: string) => exchange(postJson(`${base}/api/library/add-path`, { path }));
export const removePath = (base: string, path: string) =>
  exchange(postJson(`${base}/api/library/remove-path`, { path }));
export const resumeScan = (base: string, folderPath: string, batchSize?: number) =>
  exchange(
    postJson(
      `${base}/api/library/resume-scan`,
      batchSize === undefined ? { folder_path: folderPath } : { folder_path: folderPath, batch_size: batchSize },
    ),
  );
export const rescanAll = (base: string) => exchange(postJson(`${base}/api/library/rescan`));
export const clearHistory = (base: string) => exchange(postJson(`${base}/api/library/clear-history`));
export const wipeLibrary = (base: string) => exchange(postJson(`${base}/api/library/wipe`));
export const startRecatalog = (base: string) => exchange(postJson(`${base}/api/library/recatalog`));
export const recatalogStatus = (base: string) => exchange(fetch(`${base}/api/library/recatalog-status`));
export const stopRecatalog = (base: string) => exchange(postJson(`${base}/api/library/recatalog-cancel`));
export const pickFolder = (base: string) => exchange(fetch(`${base}/api/pick-folder`));
export const pickFile = (base: string) => exchange(fetch(`${base}/api/pick-file`));
export const FOLDER_PAGE = 1000;
export const folderDetails = (base: string, path: string, offset = 0) =>
  exchange(
    fetch(
      `${base}/api/library/folder-details?path=${encodeURIComponent(path)}&limit=${FOLDER_PAGE}` +
        (offset > 0 ? `&offset=${offset}` : ''),
    ),
  );

// Every sound of a folder, page after page, until a page comes back short.
// The folder info is the first page's. A page that is not OK ends the
// reading with what was read (`ok` false when it was the first).
export async function allFolderSounds(
  get: (offset: number) => Promise<Exchange>,
  pageSize = FOLDER_PAGE,
): Promise<{ ok: boolean; info: unknown; samples: unknown[]; complete: boolean }> {
  const samples: unknown[] = [];
  let info: unknown = null;
  for (let page = 0; ; page++) {
    const x = await get(samples.length);
    if (!x.ok) return { ok: page > 0, info, samples, complete: false };
    if (page === 0) info = x.reply.folder_info ?? null;
    const rows = Array.isArray(x.reply.samples) ? x.reply.samples : [];
    samples.push(...rows);
    if (rows.length < pageSize) return { ok: true, info, samples, complete: true };
  }
}
export const librarySamples = (base: string) => exchange(fetch(`${base}/api/library/samples`));
export const analyzeDetail = (base: string, filepath: string) =>
  exchange(postJson(`${base}/api/analyze-detail`, { filepath }));
export const playUrl = (base: string, filepath: string) => `${base}/api/play?filepath=${encodeURIComponent(filepath)}`;

// A library write the engine could not make answers "error" with its detail.
export const failedWrite = (x: Exchange) => !x.ok || x.reply.status === 'error';
export const detailOf = (reply: Reply) => (typeof reply.detail === 'string' && reply.detail !== '' ? reply.detail : undefined);

// An audio element on the engine's player. It asks in CORS mode, so the
// request carries the page's origin, which the engine admits; a plain media
// request from another port is refused as cross-site.
export function playElement(base: string, filepath: string): HTMLAudioElement {
  const el = new Audio();
  el.crossOrigin = 'anonymous';
  el.src = playUrl(base, filepath);
  return el;
}
