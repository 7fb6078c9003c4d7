// The builder view's engine calls, one function a route. Each answers the
// reply's status flag and body (or throws when the engine could not be
// reached); the hooks decide what a reply does to the view. The page's engine
// client raises the notices for failed calls.
import type { CropSquare } from '../coverCrop/coverCrop';
import { engineFetch, exchange, postJson, type Reply } from '../../engine/engineClient';
import { pickFolder, pickImageFile, playUrl, shellPath, uploadArtwork} from '../quickBuild/requests';

export { fetchDefaultOutputDir } from '../generate/requests';
export { fetchGenres } from '../quickBuild/requests';
export { pickFolder, pickImageFile, playUrl, shellPath, uploadArtwork, type Reply };

export async function fetchThemes(base: string): Promise<{ id: string; label: string }[]> {
  const r = await engineFetch(`${base}/api/builder/themes`);
  const list = (await r.json().catch(() => null)) as unknown;
  if (!Array.isArray(list)) return [];
  return list.filter(
    (t): t is { id: string; label: string } => !!t && typeof t.id === 'string' && typeof t.label === 'string',
  );
}

export const probeImageEngines = (base: string) => exchange(engineFetch(`${base}/api/auto/image-models`));
export const scanSource = (base: string, sourcePath: string) =>
  exchange(postJson(`${base}/api/builder/scan`, { source_path: sourcePath }));
export const startBuild = (base: string, body: Reply) => exchange(postJson(`${base}/api/builder/start`, body));
export const buildStatus = (base: string) => exchange(engineFetch(`${base}/api/builder/status`));
export const cancelBuild = (base: string) => exchange(postJson(`${base}/api/builder/cancel`));
export const revealFolder = (base: string, targetPath: string) =>
  exchange(postJson(`${base}/api/builder/reveal`, { target_path: targetPath }));
export const batchProducePack = (base: string, body: Reply) =>
  exchange(postJson(`${base}/api/auto/batch-produce-pack`, body));
export const generateArtwork = (base: string, body: Reply) =>
  exchange(postJson(`${base}/api/builder/generate-artwork`, body));

export function applyArtwork(base: string, imagePath: string, packageName: string | undefined, crop: CropSquare | undefined) {
  return exchange(
    postJson(`${base}/api/builder/apply-artwork`, {
      image_path: imagePath,
      ...(packageName !== undefined ? { package_name: packageName } : {}),
      ...(crop ? { crop } : {}),
    }),
  );
}

// The cover preview: the stamp makes a new file at the same path load afresh.
export const coverUrl = (base: string, path: string, stamp: number) => `${playUrl(base, path)}&t=${stamp}`;
