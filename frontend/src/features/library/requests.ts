// The engine calls of the library view, the folder inspector and the detail
// scanner, one function a route. They answer the HTTP status and the JSON
// body (a body that is not JSON reads as {}), or throw when the engine could
// not be reached; the hooks decide what a reply means.
import { engineFetch, exchange, postJson, type Exchange, type Reply } from '../../engine/engineClient';

export type { Exchange, Reply };
export { playElement } from '../../engine/engineClient';
export { librarySamples, pickFile, pickFolder } from '../../engine/pickers';

export const libraryStats = (base: string) => exchange(engineFetch(`${base}/api/library/stats`));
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
export const recatalogStatus = (base: string) => exchange(engineFetch(`${base}/api/library/recatalog-status`));
export const stopRecatalog = (base: string) => exchange(postJson(`${base}/api/library/recatalog-cancel`));
export const FOLDER_PAGE = 1000;
export const folderDetails = (base: string, path: string, offset = 0) =>
  exchange(
    engineFetch(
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
export const analyzeDetail = (base: string, filepath: string) =>
  exchange(postJson(`${base}/api/analyze-detail`, { filepath }));

// A library write the engine could not make answers "error" with its detail.
export const failedWrite = (x: Exchange) => !x.ok || x.reply.status === 'error';
export const detailOf = (reply: Reply) => (typeof reply.detail === 'string' && reply.detail !== '' ? reply.detail : undefined);
