// Words that depend on the system the engine runs on: the file manager a
// producer drags sounds from and an example folder under their own home.
// The engine says which system it is; until it has, the words stay neutral.

export type Platform = 'macos' | 'windows' | 'linux' | 'unknown';

export interface PlatformInfo {
  platform: Platform;
  home: string; // the engine's home folder; empty when unknown
  outputRoot: string; // the engine's default export folder; empty when unknown
}

export const UNKNOWN_PLATFORM: PlatformInfo = { platform: 'unknown', home: '', outputRoot: '' };

const text = (v: unknown) => (typeof v === 'string' ? v : '');

export function readPlatformInfo(body: unknown): PlatformInfo {
  const b = body !== null && typeof body === 'object' ? (body as Record<string, unknown>) : {};
  const p = text(b.platform);
  const platform: Platform = p === 'macos' || p === 'windows' || p === 'linux' ? p : 'unknown';
  return { platform, home: text(b.home), outputRoot: text(b.path) };
}

// "Finder", "File Explorer", or a plain word where the system has no one name.
export function fileManager(platform: Platform): string {
  if (platform === 'macos') return 'Finder';
  if (platform === 'windows') return 'File Explorer';
  return 'your file manager';
}

// " from Finder" after a chooser's label; nothing where there is no one name.
export const fromFileManager = (platform: Platform) =>
  platform === 'macos' || platform === 'windows' ? ` from ${fileManager(platform)}` : '';

// "Reveal in Finder" and its kin.
export const revealLabel = (platform: Platform) =>
  platform === 'macos' ? 'Reveal in Finder' : platform === 'windows' ? 'Show in File Explorer' : 'Show in Folder';

// The separator the system's paths use.
const separator = (info: PlatformInfo) => (info.platform === 'windows' || /^[A-Za-z]:\\/.test(info.home) ? '\\' : '/');

// A folder under the producer's home, joined with the system's separator:
// the home itself when known, else "~".
export function underHome(info: PlatformInfo, ...parts: string[]): string {
  const sep = separator(info);
  const root = info.home ? info.home.replace(/[\\/]+$/, '') : '~';
  return [root, ...parts].join(sep);
}

// A folder under the engine's export root; "" when the root is unknown.
export function underOutputRoot(info: PlatformInfo, ...parts: string[]): string {
  if (!info.outputRoot) return '';
  const sep = separator(info);
  return [info.outputRoot.replace(/[\\/]+$/, ''), ...parts].join(sep);
}
