// The duplicates tool's engine calls, one function a route; the hook decides
// what a reply means.
import { engineFetch, exchange, postJson } from '../../engine/engineClient';

export const tweakVibes = (base: string) => exchange(engineFetch(`${base}/api/duplicates/tweak-vibes`));
export const scanLibrary = (base: string) => exchange(engineFetch(`${base}/api/duplicates/scan-library`));
export const scanKit = (base: string, samples: Record<string, unknown>[]) =>
  exchange(postJson(`${base}/api/duplicates/scan-kit`, { samples }));
export const tweakMorph = (base: string, body: Record<string, unknown>) =>
  exchange(postJson(`${base}/api/duplicates/tweak-morph`, body));
export const resolve = (base: string, body: Record<string, unknown>) =>
  exchange(postJson(`${base}/api/duplicates/resolve`, body));
