// The loop tool's engine calls, one function a route; the hook decides what a
// reply means.
import { exchange, postJson } from '../../engine/engineClient';

export { librarySamples, pickFile } from '../../engine/pickers';

export const analyzeTransients = (base: string, loopPath: string) =>
  exchange(postJson(`${base}/api/loop/analyze-transients`, { loop_path: loopPath }));

export const extractTransient = (base: string, body: Record<string, unknown>) =>
  exchange(postJson(`${base}/api/loop/extract-transient`, body));
