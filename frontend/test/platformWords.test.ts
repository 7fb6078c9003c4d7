// The words that follow the system the engine runs on, read from the engine's
// reply: the file manager's name and folders under the producer's home.
import { describe, expect, it } from 'vitest';
import { fileManager, fromFileManager, readPlatformInfo, revealLabel, underHome, underOutputRoot } from '../src/platformWords/words';

describe('platform words', () => {
  it.each([
    ['macos', 'Finder', ' from Finder', 'Reveal in Finder'],
    ['windows', 'File Explorer', ' from File Explorer', 'Show in File Explorer'],
    ['linux', 'your file manager', '', 'Show in Folder'],
    ['unknown', 'your file manager', '', 'Show in Folder'],
  ] as const)('%s names %s', (platform, manager, from, reveal) => {
    expect(fileManager(platform)).toBe(manager);
    expect(fromFileManager(platform)).toBe(from);
    expect(revealLabel(platform)).toBe(reveal);
  });

  it.each([
    [{ platform: 'linux', home: '/home/ana', path: '/home/ana/Music/MPC/Expansions' }, '/home/ana/Samples/Drums', '/home/ana/Music/MPC/Expansions/Format Exports'],
    [{ platform: 'windows', home: 'C:\\Users\\ana', path: 'C:\\Users\\ana\\Music' }, 'C:\\Users\\ana\\Samples\\Drums', 'C:\\Users\\ana\\Music\\Format Exports'],
    [{ platform: 'beos', home: null }, '~/Samples/Drums', ''],
    [null, '~/Samples/Drums', ''],
  ])('the reply %j gives %s', (body, sample, exports) => {
    const info = readPlatformInfo(body);
    expect(underHome(info, 'Samples', 'Drums')).toBe(sample);
    expect(underOutputRoot(info, 'Format Exports')).toBe(exports);
  });

  it('an unknown system reads as unknown, never as one it is not', () => {
    expect(readPlatformInfo({ platform: 'Darwin' }).platform).toBe('unknown');
    expect(readPlatformInfo({ platform: 'linux' }).platform).toBe('linux');
  });
});
