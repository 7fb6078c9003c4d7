// The engine calls of the enhancer view, one function a route. They answer
// what the engine said (or throw when it could not be reached); the hook
// decides what a reply does. A failed call also raises the page's
// engine-failure notice through the wrapped fetch.
import { engineFetch, exchange as json, postJson, type Reply } from '../../engine/engineClient';
import type { SoundRecord } from '../../engine/sound';
import type { Params } from './model';

export async function vibes(base: string): Promise<string[]> {
  const { reply } = await json(engineFetch(`${base}/api/enhancer/vibes`));
  return Array.isArray(reply) ? (reply as unknown[]).filter((v): v is string => typeof v === 'string') : [];
}

export async function preset(base: string, vibe: string): Promise<Params | null> {
  const { ok, reply } = await json(engineFetch(`${base}/api/enhancer/preset?vibe=${encodeURIComponent(vibe)}`));
  return ok && typeof reply.vibe_name === 'string' ? (reply as Params) : null;
}

export const analyze = (base: string, filepath: string) => json(postJson(`${base}/api/enhancer/analyze`, { filepath }));
// A preview render goes to the engine's cache; only a render the producer
// asks to keep is written beside its source.
export const processFile = (base: string, filepath: string, params: Params, preview: boolean, outputPath?: string) =>
  json(postJson(`${base}/api/enhancer/process${preview ? '?preview=1' : ''}`, { filepath, params, ...(outputPath ? { output_path: outputPath } : {}) }));
export const formatName = (base: string, body: Reply) => json(postJson(`${base}/api/enhancer/format-name`, body));
export const batch = (base: string, body: Reply) => json(postJson(`${base}/api/enhancer/batch`, body));
export const polishKit = (base: string, body: Reply) => json(postJson(`${base}/api/enhancer/polish-kit`, body));
export const sendHandoff = (base: string, body: Reply) => json(postJson(`${base}/api/handoff/send`, body));
export const sendToMpc3 = (base: string, kitPath: string) =>
  json(postJson(`${base}/api/handoff/send-to-mpc3`, { kit_path: kitPath }));
export const waveform = (base: string, filepath: string) =>
  json(postJson(`${base}/api/audio/waveform-data`, { filepath, num_points: 240 }));

// The engine's multi-file chooser: the chosen paths (none when cancelled).
export async function pickFiles(base: string): Promise<string[]> {
  const { reply } = await json(engineFetch(`${base}/api/pick-multiple-files`));
  if (Array.isArray(reply.file_paths)) return (reply.file_paths as unknown[]).filter((p): p is string => typeof p === 'string');
  if (Array.isArray(reply.samples))
    return (reply.samples as SoundRecord[]).map((s) => s?.filepath).filter((p): p is string => typeof p === 'string');
  return [];
}

// A dropped file without a path of its own, stored by the engine.
export async function uploadSample(base: string, file: File): Promise<string | null> {
  const { reply } = await json(
    engineFetch(`${base}/api/enhancer/upload-sample?filename=${encodeURIComponent(file.name)}`, {
      method: 'POST',
      headers: { 'Content-Type': 'application/octet-stream' },
      body: await file.arrayBuffer(),
    }),
  );
  return reply.status === 'success' && typeof reply.filepath === 'string' ? reply.filepath : null;
}

// The audition address; the stamp makes the audio element fetch a render
// again although the engine writes every render of a file to the same path.
export const playUrl = (base: string, path: string, stamp = 0) =>
  `${base}/api/play?filepath=${encodeURIComponent(path)}${stamp ? `&t=${stamp}` : ''}`;
