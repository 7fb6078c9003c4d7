// The pure rules of the kit-format panels: which sounds an export sends, the
// key that ties a shown result to the inputs it was made from, the footnote,
// and the edits of the hand-built sound list. Kept apart from the components
// so they can be tested directly.
import type { KitFormat } from './catalog';

export const MAX_KIT_SOUNDS = 128;
export const DEFAULT_KIT_NAME = 'My Drum Kit';
export const DEFAULT_EXPORT_PLACE = 'Music / MPC / Expansions / Format Exports';
export const TOO_MANY_SOUNDS = 'Only the first 128 sounds were added. Create a second kit for the rest.';

// The native MPC program takes sixteen pads; the zones of a larger kit go
// to the other destinations as separate samples, and only when asked.
export function offersIncludeAll(formatId: string, samplePaths: readonly string[], allSamplePaths?: readonly string[]): boolean {
  return formatId !== 'mpc' && allSamplePaths !== undefined && allSamplePaths.length > samplePaths.length;
}

export function exportList(
  formatId: string,
  samplePaths: readonly string[],
  allSamplePaths: readonly string[] | undefined,
  includeAll: boolean,
): readonly string[] {
  if (formatId !== 'mpc' && includeAll && allSamplePaths && allSamplePaths.length > 0) return allSamplePaths;
  return samplePaths;
}

export function inputKey(formatId: string, kitName: string, list: readonly string[], outputFolder: string): string {
  return JSON.stringify([formatId, kitName, list, outputFolder]);
}

// What the export takes and makes: the engine converts every sound it can
// decode (FLAC and AIFF of any depth included) to the destination's format.
export function footnote(format: KitFormat): string {
  const native = format.kind === 'native';
  return (
    'WAV, AIFF or FLAC input · converted to 44.1 kHz / 16-bit · ' +
    (format.kind === 'aiff' ? 'mono AIFF' : 'WAV') +
    ' · up to ' +
    (native ? 16 : 128) +
    ' sounds · ' +
    format.max_sample_seconds +
    's per sound. ' +
    (native ? 'Use the MPC builder for MPCe programs.' : 'Effects, envelopes and quadrant assignments stay in the source kit.')
  );
}

// The line over an export's folder: the files the engine says it wrote, never
// the destination's description of what such a package usually holds.
export function savedLine(reply: { files?: unknown }): string {
  const files = Array.isArray(reply.files) ? reply.files.filter((f): f is string => typeof f === 'string' && f !== '') : [];
  return files.length > 0 ? `Saved · ${files.join(', ')}` : 'Saved';
}

export function destinationHint(format: KitFormat): string {
  return format.kind === 'native'
    ? 'Build, audition, and export an MPC drum program.'
    : 'Build and audition here. Import the sounds and save the final kit in your chosen device or app.';
}

export interface AddedSounds {
  list: string[];
  error?: string;
}

export function addSounds(list: readonly string[], added: readonly string[]): AddedSounds {
  const next = added.length > 0 ? [...list, ...added].slice(0, MAX_KIT_SOUNDS) : [...list];
  return list.length + added.length > MAX_KIT_SOUNDS ? { list: next, error: TOO_MANY_SOUNDS } : { list: next };
}

export function moveSound(list: readonly string[], index: number, step: -1 | 1): string[] {
  const other = index + step;
  const next = [...list];
  if (index < 0 || index >= list.length || other < 0 || other >= list.length) return next;
  [next[index], next[other]] = [next[other], next[index]];
  return next;
}

export function removeSound(list: readonly string[], index: number): string[] {
  return list.filter((_, i) => i !== index);
}

export const fileNameOf = (path: string) => path.split(/[\\/]/).pop() ?? path;

export const position = (index: number) => String(index + 1).padStart(2, '0');

// The file paths of a kit's entries, in order; an entry without one is left out.
export const filePaths = (samples: ReadonlyArray<{ filepath?: unknown }> | undefined): string[] =>
  (samples ?? []).map((s) => s?.filepath).filter((p): p is string => typeof p === 'string' && p !== '');
