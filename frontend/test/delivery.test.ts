import { describe, expect, it } from 'vitest';
import {
  builderHandoff,
  downloadLine,
  enhancerHandoff,
  handoffFileName,
  installLine,
  selectionAfterScan,
  shownDrive,
  syncResult,
  uploadResult,
  type Outcome,
  type RemovableDrive,
} from '../src/features/delivery/model';
import type { KitSession } from '../src/kitSession/session';

const kit = (extra: Partial<KitSession> = {}): KitSession => ({
  kit_name: 'Night Drive',
  output_dir: '/out/Night Drive',
  selected_samples: [
    { filepath: '/lib/kick.wav', filename: 'Kick One.wav', category_heuristic: 'Kick' },
    { filepath: '/lib/snares/snare.wav' },
    { filepath: 'C:\\Samples\\clap.wav', category_heuristic: '' },
    { filepath: '/lib/trailing/' },
  ],
  ...extra,
});

describe('the hand-off records', () => {
  it('to the enhancer: one item per pad, its name, category and index', () => {
    const record = enhancerHandoff(kit(), 'late night drive');
    expect(record).toMatchObject({
      source_suite: 'Tessaloop',
      target_suite: 'Lustrebox',
      payload_type: 'staged_kit',
      title: 'Staged Kit: Night Drive (16 Pads)',
      kit_name: 'Night Drive',
      vibe: 'late night drive',
    });
    expect(record.files).toEqual([
      { filepath: '/lib/kick.wav', filename: 'Kick One.wav', instrument: 'Kick', category: 'Kick', pad_index: 0 },
      { filepath: '/lib/snares/snare.wav', filename: 'snare.wav', instrument: 'Drums', category: 'Drums', pad_index: 1 },
      // no "/" in a Windows path: the whole text is the name
      { filepath: 'C:\\Samples\\clap.wav', filename: 'C:\\Samples\\clap.wav', instrument: 'Drums', category: 'Drums', pad_index: 2 },
      { filepath: '/lib/trailing/', filename: 'sample.wav', instrument: 'Drums', category: 'Drums', pad_index: 3 },
    ]);
  });

  it.each([
    ['a kit without a name or a direction', { kit_name: '' }, '', 'Staged Kit: My_Kit (16 Pads)', 'My_Kit', 'Modern Trap'],
    ['a named kit with a direction', {}, 'Dusty', 'Staged Kit: Night Drive (16 Pads)', 'Night Drive', 'Dusty'],
  ])('to the enhancer, %s', (_case, extra, direction, title, name, vibe) => {
    expect(enhancerHandoff(kit(extra), direction)).toMatchObject({ title, kit_name: name, vibe });
  });

  it('to the builder: the kit folder as its one item, no vibe', () => {
    const record = builderHandoff(kit());
    expect(record).toEqual({
      source_suite: 'Tessaloop',
      target_suite: 'Cratewright',
      payload_type: 'expansion',
      title: 'Package Collection: Night Drive',
      kit_name: 'Night Drive',
      files: [{ filepath: '/out/Night Drive', filename: 'Night Drive' }],
    });
  });

  it('a file name falls back along filename, the path after the last "/", then "sample.wav"', () => {
    expect(handoffFileName({ filename: 'a.wav', filepath: '/x/b.wav' })).toBe('a.wav');
    expect(handoffFileName({ filepath: '/x/b.wav' })).toBe('b.wav');
    expect(handoffFileName({ filepath: 'D:/kits/c.wav' })).toBe('c.wav');
    expect(handoffFileName({})).toBe('sample.wav');
  });
});

const reply = (ok: boolean, body: Record<string, unknown>): Outcome => ({ ok, body });
const thrown = (error: unknown): Outcome => ({ thrown: error });

describe('the delivery lines', () => {
  it.each<[string, Outcome, string]>([
    [
      'installed, nothing opened',
      reply(true, {
        status: 'success',
        destination: '/home/u/Music/MPC Expansions/Kit',
        opened: false,
        message: "Installed 'Kit' to /home/u/Music/MPC Expansions/Kit. Nothing was opened: MPC 3 is not installed on this computer.",
      }),
      "✅ Installed 'Kit' to /home/u/Music/MPC Expansions/Kit. Nothing was opened: MPC 3 is not installed on this computer.",
    ],
    [
      'installed and opened',
      reply(true, { status: 'success', destination: '/m/Kit', opened: true, message: "Installed 'Kit' to /m/Kit and opened MPC 3." }),
      "🚀 Installed 'Kit' to /m/Kit and opened MPC 3.",
    ],
    ['success with only a destination', reply(true, { status: 'success', destination: '/m/Kit' }), "✅ Installed 'Night Drive' to /m/Kit."],
    ['success without one', reply(true, { status: 'success' }), "✅ Installed 'Night Drive'."],
    ['an error reply', reply(true, { status: 'error', message: 'Source kit directory not found' }), '❌ Source kit directory not found'],
    ['a 500 without a message', reply(false, {}), '❌ Failed to install in MPC 3'],
    ['a success body on a failed status', reply(false, { status: 'success', message: 'odd' }), '❌ odd'],
    ['a thrown request', thrown(new TypeError('Failed to fetch')), '❌ Error connecting to MPC 3: Failed to fetch'],
    ['a thrown value without a message', thrown('x'), '❌ Error connecting to MPC 3: Network error'],
  ])('desktop install, %s', (_case, outcome, line) => {
    expect(installLine(outcome, 'Night Drive')).toBe(line);
  });

  it.each<[string, Outcome, string | undefined, string]>([
    ['success', reply(true, { status: 'success', message: "Saved 'Kit' and 'Kit.zip'" }), 'Kit', "✅ Saved 'Kit' and 'Kit.zip'"],
    ['success without a message', reply(true, { status: 'success' }), 'Night Drive', '✅ Downloaded to ~/Downloads/Night Drive.zip'],
    ['success without a message or a name', reply(true, { status: 'success' }), undefined, '✅ Downloaded to ~/Downloads/Kit.zip'],
    [
      'a folder that is no kit (400)',
      reply(false, { status: 'error', message: 'Folder is not an MPC kit (no Expansion.xml, .xtd or .xpm).' }),
      'Kit',
      '❌ Folder is not an MPC kit (no Expansion.xml, .xtd or .xpm).',
    ],
    ['a 500 without a body', reply(false, {}), 'Kit', '❌ Failed to download kit to Downloads folder'],
    ['a thrown request', thrown(new Error('socket hang up')), 'Kit', '❌ Download failed: socket hang up'],
    ['a thrown request without a message', thrown(new Error('')), 'Kit', '❌ Download failed: Network error'],
  ])('download, %s', (_case, outcome, name, line) => {
    expect(downloadLine(outcome, name)).toBe(line);
  });

  it('the upload result is the reply as it came, and a thrown request the fixed error', () => {
    expect(uploadResult(reply(true, { status: 'success', message: 'Ready to upload to detected MPC drive.' }))).toEqual({
      status: 'success',
      message: 'Ready to upload to detected MPC drive.',
    });
    expect(uploadResult(reply(true, { status: 'error', message: 'No MPC hardware or SD card detected.' })).status).toBe('error');
    expect(uploadResult(thrown(new TypeError('Failed to fetch')))).toEqual({
      status: 'error',
      message: 'Failed to communicate with local server.',
    });
  });

  it.each<[string, Outcome, ReturnType<typeof syncResult>]>([
    [
      'success',
      reply(true, { status: 'success', message: 'Successfully synced', synced_path: '/media/CARD/Expansions/Kit' }),
      { status: 'success', message: 'Successfully synced', path: '/media/CARD/Expansions/Kit' },
    ],
    [
      'success without a message',
      reply(true, { status: 'success', synced_path: '/media/CARD/Programs/Kit' }),
      { status: 'success', message: 'Successfully synced to /media/CARD/Programs/Kit', path: '/media/CARD/Programs/Kit' },
    ],
    ['an error reply', reply(true, { status: 'error', message: 'Drive mount does not exist: /x' }), { status: 'error', message: 'Drive mount does not exist: /x' }],
    ['an error without a message', reply(false, {}), { status: 'error', message: 'Failed to sync to card.' }],
    ['a thrown request', thrown(new Error('boom')), { status: 'error', message: 'boom' }],
    ['a thrown request without a message', thrown({}), { status: 'error', message: 'Network error syncing to drive.' }],
  ])('drive sync, %s', (_case, outcome, result) => {
    expect(syncResult(outcome)).toEqual(result);
  });
});

describe('the card panel\'s drive choice', () => {
  const drive = (mount: string, mpc = false): RemovableDrive => ({ name: mount.split('/').pop()!, mount_path: mount, free_formatted: '1 GB', has_mpc_structure: mpc });
  const a = drive('/media/u/A');
  const b = drive('/media/u/B', true);

  it.each([
    ['the first scan selects the first drive', [a, b], '', '/media/u/A'],
    ['a rescan keeps the user\'s choice', [a, b], '/media/u/B', '/media/u/B'],
    ['a choice no longer listed gives way to the first drive', [a], '/media/u/B', '/media/u/A'],
    ['an empty list changes nothing', [], '/media/u/B', '/media/u/B'],
  ])('%s', (_case, drives, before, after) => {
    expect(selectionAfterScan(drives, before)).toBe(after);
  });

  it('the shown drive is the selected one, else the first, else none', () => {
    expect(shownDrive([a, b], '/media/u/B')).toBe(b);
    expect(shownDrive([a, b], '/media/u/gone')).toBe(a);
    expect(shownDrive([], '')).toBeUndefined();
  });
});
