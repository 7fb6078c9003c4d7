import { describe, expect, it, vi } from 'vitest';
import {
  adoptSyncReply,
  buildZoneList,
  folderHoldingKit,
  mergePolishedKit,
  padsInKitFolder,
  persistSession,
  relayKit,
  restoreSession,
  type KitSession,
} from '../src/kitSession/session';
import {
  applySwapPadReply,
  applySwapZoneReply,
  applyPolishReply,
  generationFailureText,
  generationRequest,
  loadIntoZones,
  placedEntry,
  placeEntryOnKit,
  placementNeedsAnalysis,
  polishRequest,
  setZoneRole,
  swapPadRequest,
  swapZoneRequest,
  syncKitRequest,
  uniqueByPath,
  type EditContext,
  type GenerationSettings,
} from '../src/kitSession/requests';
import { builtinPadPresets } from '../src/padPresets/presets';
import type { ActiveKit } from '../src/frame/types';

const KEY = 'mpc_active_kit_session';
const pad = (i: number, category = 'Kick') => ({ filepath: `/k/pad${i}.wav`, filename: `pad${i}.wav`, category_heuristic: category, pad_index: i });
const pads16 = () => Array.from({ length: 16 }, (_, i) => pad(i));
const zones64 = () =>
  Array.from({ length: 64 }, (_, z) => ({
    filepath: `/k/zone${z}.wav`,
    pad_index: Math.floor(z / 4),
    quadrant_index: z % 4,
  }));

const kit = (extra: Partial<KitSession> = {}): KitSession => ({
  status: 'complete',
  kit_name: 'Night Drive',
  kit_id: 7,
  output_dir: '/out/Night Drive',
  selected_samples: pads16(),
  quadrant_samples: [],
  kit_mode: 'standard_16',
  ...extra,
});

describe('buildZoneList', () => {
  it('an empty list and 16 pads: zone q of pad p is pad p with q\'s code and role', () => {
    const zones = buildZoneList([], pads16());
    expect(zones).toHaveLength(64);
    expect(zones[4 * 5 + 2]).toMatchObject({
      filepath: '/k/pad5.wav',
      pad_index: 5,
      quadrant_index: 2,
      quadrant_code: 'UL',
      quadrant_role: 'Muted / Ghost',
    });
    expect(zones.map((z) => z.quadrant_code).slice(0, 4)).toEqual(['LL', 'LR', 'UL', 'UR']);
  });

  it('a 64-entry list is copied unchanged; a 20-entry list keeps the entries that have a file', () => {
    const full = zones64();
    const copy = buildZoneList(full, pads16());
    expect(copy).toEqual(full);
    expect(copy[0]).not.toBe(full[0]);
    const partial: Record<string, unknown>[] = zones64().slice(0, 20);
    partial[3] = { pad_index: 0, quadrant_index: 3 };
    const built = buildZoneList(partial, pads16());
    expect(built[2].filepath).toBe('/k/zone2.wav');
    expect(built[3].filepath).toBe('/k/pad0.wav');
    expect(built[19].filepath).toBe('/k/zone19.wav');
    expect(built[20]).toMatchObject({ filepath: '/k/pad5.wav', quadrant_code: 'LL' });
    // no pad: an empty entry with its place
    expect(buildZoneList(undefined, [])[63]).toEqual({ pad_index: 15, quadrant_index: 3, quadrant_code: 'UR', quadrant_role: 'Accent / Rim' });
  });
});

describe('persist and restore', () => {
  it('a kit with pads and a folder is stored with step 3 and the direction, the old local copy removed', () => {
    localStorage.setItem(KEY, '{"old":true}');
    const changed = vi.fn();
    persistSession(kit({ vibe: 'engine vibe' }), 'Dark trap', changed);
    const stored = JSON.parse(sessionStorage.getItem(KEY)!);
    expect(stored).toMatchObject({ kit_name: 'Night Drive', step: 3, vibe: 'Dark trap' });
    expect(localStorage.getItem(KEY)).toBeNull();
    expect(changed).toHaveBeenCalledWith({
      kitName: 'Night Drive',
      kitDir: '/out/Night Drive',
      vibe: 'Dark trap',
      samples: pads16(),
      quadrantSamples: [],
    });
    // an empty direction keeps the kit's own
    persistSession(kit({ vibe: 'engine vibe' }), '', changed);
    expect(JSON.parse(sessionStorage.getItem(KEY)!).vibe).toBe('engine vibe');
    expect(changed.mock.calls.at(-1)![0].vibe).toBe('engine vibe');
  });

  it('a failed generation or a kit without a folder leaves the stored copy alone', () => {
    sessionStorage.setItem(KEY, '"previous"');
    const changed = vi.fn();
    persistSession({ error: 'No audio samples found.' }, 'x', changed);
    persistSession(kit({ output_dir: '' }), 'x', changed);
    persistSession(null, 'x', changed);
    expect(sessionStorage.getItem(KEY)).toBe('"previous"');
    expect(changed).not.toHaveBeenCalled();
  });

  it('a stored kit restores with its direction, folder, id and mode; the frame\'s kit is not consulted', () => {
    sessionStorage.setItem(KEY, JSON.stringify(kit({ vibe: 'Stored vibe', kit_mode: 'mpce_64' })));
    const frameKit: ActiveKit = { kitName: 'Other', kitDir: '/o', vibe: 'v', samples: [pad(0)], quadrantSamples: [] };
    const restored = restoreSession(frameKit)!;
    expect(restored.kit.kit_name).toBe('Night Drive');
    expect(restored).toMatchObject({ vibe: 'Stored vibe', outputDir: '/out/Night Drive', kitId: 7, kitMode: 'mpce_64' });
    sessionStorage.setItem(KEY, JSON.stringify(kit({ selected_samples: [] })));
    expect(restoreSession(frameKit)).toBeNull();
  });

  it('no stored kit: the frame\'s active kit becomes a 16-pad kit; unparsable storage restores nothing', () => {
    const frameKit: ActiveKit = { kitName: 'Polished', kitDir: '/p', vibe: 'Lo-fi', samples: [pad(0), pad(1)], quadrantSamples: [] };
    expect(restoreSession(frameKit)).toEqual({
      kit: {
        kit_name: 'Polished',
        output_dir: '/p',
        vibe: 'Lo-fi',
        selected_samples: [pad(0), pad(1)],
        quadrant_samples: [],
        kit_mode: 'standard_16',
        target_os: '3.10',
      },
      vibe: 'Lo-fi',
      outputDir: '/p',
    });
    expect(restoreSession(null)).toBeNull();
    const warn = vi.spyOn(console, 'warn').mockImplementation(() => undefined);
    sessionStorage.setItem(KEY, '{broken');
    expect(restoreSession(frameKit)).toBeNull();
    expect(warn).toHaveBeenCalledWith('Session restore non-fatal:', expect.any(SyntaxError));
  });
});

describe('merging a polished kit', () => {
  const ctx = { held: null, activeKitData: null, direction: '', outputLocation: '/music/out', generationKitMode: 'standard_16' };

  it('replaces exactly the pads named by pad_index, keeps every other key, appends beyond the end', () => {
    const held = kit({ quadrant_samples: zones64() });
    const merged = mergePolishedKit(
      {
        kitName: 'x',
        timestamp: 1700000000000,
        samples: [
          { filepath: '/p/pad3_polished.wav', pad_index: 3 },
          { filepath: '/p/seven.wav', filename: 'Seven.wav', name: 'Seven', pad_index: 7 },
          { filepath: '/p/extra.wav', pad_index: 20 },
        ],
      },
      { ...ctx, held },
    );
    const list = merged.selected_samples!;
    expect(list).toHaveLength(17);
    expect(list[3]).toEqual({ ...pad(3), filepath: '/p/pad3_polished.wav', filename: 'pad3_polished.wav', is_polished: true });
    expect(list[7]).toMatchObject({ filepath: '/p/seven.wav', filename: 'Seven.wav', name: 'Seven', category_heuristic: 'Kick' });
    expect(list[4]).toEqual(pad(4));
    expect(list[16]).toEqual({ filepath: '/p/extra.wav', pad_index: 20, is_polished: true });
    expect(merged.quadrant_samples).toEqual(zones64());
    expect(merged).toMatchObject({ is_polished: true, polished_timestamp: 1700000000000 });
  });

  it('in a 64-zone kit a zone 0 that played the pad\'s old file takes the new one; other zones keep theirs', () => {
    const zones = zones64();
    zones[2 * 4] = { ...zones[2 * 4], filepath: '/k/pad2.wav' };
    const held = kit({ kit_mode: 'mpce_64', quadrant_samples: zones });
    const merged = mergePolishedKit(
      { kitName: 'x', timestamp: 1, samples: [{ filepath: '/p/pad2_polished.wav', pad_index: 2 }, { filepath: '/p/pad5_polished.wav', pad_index: 5 }] },
      { ...ctx, held },
    );
    const after = merged.quadrant_samples!;
    expect(after[8]).toEqual({ ...zones[8], filepath: '/p/pad2_polished.wav', filename: 'pad2_polished.wav', is_polished: true });
    expect(after[20]).toEqual(zones[20]);
    expect(after.filter((z, i) => z !== zones[i]).length).toBe(1);
    // the held kit's own list is not changed
    expect(held.quadrant_samples![8].filepath).toBe('/k/pad2.wav');
  });

  it('with nothing held, stored or active, a new kit named after the polished kit takes the output field', () => {
    const merged = mergePolishedKit({ kitName: 'Shiny', timestamp: 5, samples: [{ filepath: '/p/a.wav' }] }, ctx);
    expect(merged).toMatchObject({ kit_name: 'Shiny', output_dir: '/music/out', vibe: 'Modern Trap', kit_mode: 'standard_16' });
    expect(merged.selected_samples).toEqual([{ filepath: '/p/a.wav', filename: 'a.wav', is_polished: true }]);
  });

  it('the stored kit is the base when the view holds none, before the frame\'s kit', () => {
    sessionStorage.setItem(KEY, JSON.stringify(kit({ kit_name: 'From storage' })));
    const frameKit: ActiveKit = { kitName: 'From frame', kitDir: '', vibe: '', samples: [pad(0)], quadrantSamples: [] };
    const merged = mergePolishedKit({ kitName: '', timestamp: 1, samples: [{ filepath: '/p/0.wav' }] }, { ...ctx, activeKitData: frameKit });
    expect(merged.kit_name).toBe('From storage');
    sessionStorage.clear();
    const fromFrame = mergePolishedKit({ kitName: '', timestamp: 1, samples: [{ filepath: '/p/0.wav' }] }, { ...ctx, activeKitData: frameKit, direction: 'Dusty' });
    expect(fromFrame).toMatchObject({ kit_name: 'From frame', output_dir: '', vibe: 'Dusty' });
  });
});

describe('pads already in the kit folder', () => {
  const track = '/music/Dusty Pocket/Dusty Pocket_[TrackData]';
  it.each([
    ['every pad in the kit\'s track data', '/music/Dusty Pocket', [`${track}/001_Kick.wav`, `${track}/808_Bass.wav`], true],
    ['a folder given with a trailing slash', '/music/Dusty Pocket/', [`${track}/001_Kick.wav`], true],
    ['Windows separators', 'C:\\Music\\Kit', ['C:\\Music\\Kit\\Kit_[TrackData]\\001_Kick.wav'], true],
    ['one pad elsewhere', '/music/Dusty Pocket', [`${track}/001_Kick.wav`, '/lib/snare.wav'], false],
    ['a sibling folder sharing the name\'s start', '/music/Dusty Pocket', ['/music/Dusty Pocket 2/001_Kick.wav'], false],
    ['the folder itself named as a pad', '/music/Dusty Pocket', ['/music/Dusty Pocket/'], false],
    ['a pad without a path', '/music/Dusty Pocket', [undefined], false],
    ['no kit folder', '', [`${track}/001_Kick.wav`], false],
    ['no pads', '/music/Dusty Pocket', [], false],
  ])('%s', (_what, dir, paths, inside) => {
    expect(padsInKitFolder({ output_dir: dir, selected_samples: paths.map((filepath) => ({ filepath })) })).toBe(inside);
  });
});

describe('paths a kit sync answers', () => {
  const dir = '/music/Mixed';
  const track = `${dir}/Mixed_[TrackData]`;
  const rec = (filepath: string, extra: Record<string, unknown> = {}) => ({ filepath, filename: 'x.wav', category_heuristic: 'Bass', ...extra });
  // Pad 0 is a polished file the rewrite renumbers, pad 1 a library sound,
  // pad 2 an in-folder file that keeps its name; zone 1 lies in the folder.
  const sentPads = [rec(`${track}/808_Bass.wav`), rec('/lib/Snare.wav'), rec(`${track}/003_Hat.wav`)];
  const sentZones = [rec('/lib/Kick.wav'), rec(`${track}/808_Bass.wav`)];
  const writtenPads = [rec(`${track}/001_Bass.wav`), rec(`${track}/005_Snare.wav`), rec(`${track}/003_Hat.wav`)];
  const writtenZones = [rec(`${track}/001_Kick.wav`), rec(`${track}/002_Bass.wav`), rec(`${track}/003_Bass.wav`)];
  const reply = { status: 'success', output_folder: dir, selected_samples: writtenPads, quadrant_samples: writtenZones };
  const held = (): KitSession => ({
    kit_name: 'Mixed',
    output_dir: dir,
    is_polished: true,
    selected_samples: sentPads.map((p) => ({ ...p, rating: 1 })),
    quadrant_samples: sentZones.map((z) => ({ ...z })),
  });
  const body = { selected_samples: sentPads, quadrant_samples: sentZones };
  const paths = (list?: { filepath?: unknown }[]) => list?.map((r) => r.filepath);
  const original = { pads: sentPads.map((r) => r.filepath), zones: sentZones.map((r) => r.filepath) };
  const adopted = {
    pads: [`${track}/001_Bass.wav`, '/lib/Snare.wav', `${track}/003_Hat.wav`],
    zones: ['/lib/Kick.wav', `${track}/002_Bass.wav`],
  };

  it.each<[string, (k: KitSession) => KitSession, Record<string, unknown>, { pads?: unknown[]; zones?: unknown[] }]>([
    ['in-folder sounds take their copies, library sounds keep their paths', (k) => k, reply, adopted],
    ['a kit folder given with a trailing slash', (k) => k, { ...reply, output_folder: `${dir}/` }, adopted],
    ['a reply without records', (k) => k, { status: 'success', output_folder: dir }, original],
    ['a failed sync', (k) => k, { ...reply, status: 'error' }, original],
    ['a reply without the kit folder', (k) => k, { ...reply, output_folder: undefined }, original],
    ['records that are no list', (k) => k, { ...reply, selected_samples: 'x', quadrant_samples: null }, original],
    [
      'a pad the view changed meanwhile stays as it is',
      (k) => ({ ...k, selected_samples: [rec('/lib/New.wav'), ...k.selected_samples!.slice(1)] }),
      reply,
      { pads: ['/lib/New.wav', ...adopted.pads.slice(1)], zones: adopted.zones },
    ],
    ['a kit folder of another kit', (k) => k, { ...reply, output_folder: '/music/Other' }, original],
  ])('%s', (_what, edit, answer, expected) => {
    const kit = edit(held());
    const next = adoptSyncReply(kit, body, answer);
    expect({ pads: paths(next.selected_samples), zones: paths(next.quadrant_samples) }).toEqual(expected);
    if (expected === original) expect(next).toBe(kit);
  });

  it('only the paths change', () => {
    const next = adoptSyncReply(held(), body, reply);
    expect(next).toMatchObject({ kit_name: 'Mixed', output_dir: dir, is_polished: true });
    expect(next.selected_samples![0]).toEqual({ ...sentPads[0], rating: 1, filepath: `${track}/001_Bass.wav` });
    expect(next.quadrant_samples).toHaveLength(2);
  });
});

describe('re-laying a kit', () => {
  it('the four zones move with their pad', () => {
    // a kit whose kick sits on pad 2 and snare on pad 0
    const padList = [pad(0, 'Snare'), pad(1, 'Hihat'), pad(2, 'Kick')];
    const zones = zones64();
    const { pads, zones: moved } = relayKit(padList, zones, builtinPadPresets[0]);
    expect(pads.map((p) => [p.pad_index, p.filepath])).toEqual([
      [0, '/k/pad2.wav'],
      [1, '/k/pad0.wav'],
      [4, '/k/pad1.wav'],
    ]);
    expect(moved!.slice(0, 4).map((z) => z.filepath)).toEqual(['/k/zone8.wav', '/k/zone9.wav', '/k/zone10.wav', '/k/zone11.wav']);
    expect(moved!.slice(4, 8).map((z) => z.filepath)).toEqual(['/k/zone0.wav', '/k/zone1.wav', '/k/zone2.wav', '/k/zone3.wav']);
    expect(moved!.slice(16, 20).every((z) => z.pad_index === 4 && String(z.filepath).startsWith('/k/zone'))).toBe(true);
    expect(moved![17].filepath).toBe('/k/zone5.wav');
  });

  it('a 16-pad kit without zones keeps its empty zone list', () => {
    const { zones } = relayKit([pad(0, 'Snare'), pad(1, 'Kick')], [], builtinPadPresets[0]);
    expect(zones).toEqual([]);
  });
});

describe('requests', () => {
  const settings = (extra: Partial<GenerationSettings> = {}): GenerationSettings => ({
    folders: ['/a', '/b'],
    useLibrary: false,
    scannedSamples: Array.from({ length: 350 }, (_, i) => ({ filepath: `/s/${i}.wav` })),
    modelName: 'qwen3:8b',
    llmUrl: 'http://localhost:11434/v1',
    direction: 'Dusty',
    strictMode: true,
    includeMelodic: false,
    includeLoops: true,
    kitType: 'standard',
    kitMode: 'mpce_64',
    padPresetId: 'fl-fpc-standard',
    curationMode: 'short_one_shots',
    maxDurationSec: 2,
    articulations: true,
    outputDir: '',
    ...extra,
  });

  it('generation sends the first 200 scanned samples in folder mode and none in library mode', () => {
    const body = generationRequest(settings());
    expect((body.pre_scanned_samples as unknown[]).length).toBe(200);
    expect(body).toMatchObject({
      folder_paths: ['/a', '/b'],
      model_name: 'qwen3:8b',
      base_url: 'http://localhost:11434/v1',
      vibe: 'Dusty',
      target_os: '3.10',
      kit_mode: 'mpce_64',
      pad_preset_id: 'fl-fpc-standard',
      include_loops: true,
      output_dir: '',
    });
    const library = generationRequest(settings({ useLibrary: true }));
    expect(library.folder_paths).toEqual([]);
    expect(library).not.toHaveProperty('pre_scanned_samples');
  });

  it.each([
    [500, { error: 'Engine says no' }, true, 'Engine says no'],
    [422, { detail: 'missing field' }, true, 'missing field'],
    [501, { status: 'error', message: 'Not implemented yet' }, true, 'Generation failed (501)'],
    [413, 'too big', false, 'Selected folder payload is too large. Please select a specific folder or use Sound Library mode.'],
    [502, '<html>', false, 'Backend engine temporarily unavailable (502 Bad Gateway). Please ensure the native engine is running.'],
    [500, 'boom', false, 'Generation failed (500)'],
  ])('a %s reply reads %j', (status, body, isJson, text) => {
    expect(generationFailureText(status, body, isJson)).toBe(text);
  });

  it('one scanned entry per path: the first position, the last content', () => {
    const list = uniqueByPath([
      { filepath: '/a', v: 1 },
      { filepath: '/b', v: 1 },
      { filepath: '/a', v: 2 },
    ]);
    expect(list).toEqual([
      { filepath: '/a', v: 2 },
      { filepath: '/b', v: 1 },
    ]);
  });

  const ctx: EditContext = {
    folders: ['/a'],
    useLibrary: true,
    scannedSamples: [{ filepath: '/s.wav' }],
    outputLocation: '/music',
    generationKitMode: 'standard_16',
    includeLoops: false,
    curationMode: 'short_one_shots',
    maxDurationSec: 2,
  };

  it('swap requests carry the kit and the source; library mode leaves the scanned samples out', () => {
    const padSwap = swapPadRequest(kit({ kit_mode: undefined }), 3, ctx);
    expect(padSwap).toMatchObject({ pad_index: 3, folder_paths: [], use_library: true, output_dir: '/music', kit_mode: 'standard_16' });
    expect(padSwap).not.toHaveProperty('pre_scanned_samples');
    const folderMode = swapPadRequest(kit(), 3, { ...ctx, useLibrary: false });
    expect(folderMode).toMatchObject({ folder_paths: ['/a'], pre_scanned_samples: [{ filepath: '/s.wav' }] });
    const zoneSwap = swapZoneRequest(kit(), 2, 1, { ...ctx, outputLocation: '' });
    // an empty output field names the folder that holds the kit, so the
    // engine rewrites the kit where it is instead of inside itself
    expect(zoneSwap).toMatchObject({ pad_index: 2, quadrant_index: 1, output_dir: '/out', target_os: '3.10' });
    expect((zoneSwap.quadrant_samples as unknown[]).length).toBe(64);
  });

  it('an error reply to a swap leaves the kit unchanged; a good one keeps what it does not carry', () => {
    const held = kit({ curation_report: { actions: ['old'] } });
    expect(applySwapPadReply(held, { status: 'error', error: 'No unused sound matches this pad category.' })).toBeNull();
    const swapped = applySwapPadReply(held, { status: 'success', selected_samples: [pad(9)], quadrant_samples: null })!;
    expect(swapped.selected_samples).toEqual([pad(9)]);
    expect(swapped.quadrant_samples).toEqual([]);
    expect(swapped.curation_report).toEqual({ actions: ['old'] });
    expect(applySwapZoneReply(held, { status: 'error', message: 'Invalid quadrant index' })).toBeNull();
    expect(applySwapZoneReply(held, { quadrant_samples: zones64() })!.kit_mode).toBe('mpce_64');
  });

  it('a zone swap tells the engine the kit mode and keeps the mode the engine answers', () => {
    const sixteen = kit({ kit_mode: 'standard_16', quadrant_samples: [] });
    expect(swapZoneRequest(sixteen, 0, 0, ctx).kit_mode).toBe('standard_16');
    expect(swapZoneRequest(kit({ kit_mode: undefined, quadrant_samples: zones64() }), 0, 0, ctx).kit_mode).toBe('mpce_64');
    expect(swapZoneRequest(kit({ kit_mode: undefined, quadrant_samples: [] }), 0, 0, ctx).kit_mode).toBe('standard_16');
    // a first zone swapped in a 16-pad kit leaves it a 16-pad kit
    const kept = applySwapZoneReply(sixteen, { quadrant_samples: zones64(), kit_mode: 'standard_16' })!;
    expect(kept.kit_mode).toBe('standard_16');
    expect(kept.quadrant_samples).toEqual([]);
    const zoned = applySwapZoneReply(sixteen, { quadrant_samples: zones64(), kit_mode: 'mpce_64' })!;
    expect(zoned.kit_mode).toBe('mpce_64');
    expect(zoned.quadrant_samples).toHaveLength(64);
  });

  it('loading two files into pad 5 replaces zones 20 and 21, keeps 22 and 23, and the pad takes the first', () => {
    const held = kit({ quadrant_samples: zones64() });
    const edit = loadIntoZones(held, 5, 0, [{ filepath: '/new/a.wav' }, { filepath: '/new/b.wav' }]);
    expect(edit.zones.slice(20, 24).map((z) => z.filepath)).toEqual(['/new/a.wav', '/new/b.wav', '/k/zone22.wav', '/k/zone23.wav']);
    expect(edit.zones[21]).toMatchObject({ pad_index: 5, quadrant_index: 1, quadrant_code: 'LR', quadrant_role: 'Open / Sizzle' });
    expect(edit.pads[5].filepath).toBe('/new/a.wav');
    expect(edit.kit.kit_mode).toBe('mpce_64');
  });

  it('a file browsed into zone UL of pad 0 changes zone 2 only; the pad entry stays', () => {
    const edit = loadIntoZones(kit(), 0, 2, [{ filepath: '/new/ul.wav' }]);
    expect(edit.zones[2]).toMatchObject({ filepath: '/new/ul.wav', quadrant_code: 'UL' });
    expect(edit.zones[3].filepath).toBe('/k/pad0.wav');
    expect(edit.pads[0]).toEqual(pad(0));
  });

  it('a placed sound on pad 9 of a 16-pad kit sets pad 9 and zone 36; the sync then says is_mpce', () => {
    const entry = placedEntry(
      { pad_index: 9, filepath: '/t/hit.wav', name: 'hit.wav', category: 'Snare', note: 'D', pitch_hz: 146.8, duration: 0.31, peak_db: -1, rms_db: -14 },
      { duration: 9, sample_rate: 48000, channels: 1, bit_depth: 24, bpm: 120, brightness_hz: 3100, peak_db: -3, rms_db: -20 },
    );
    // the tool's own measurements win; the rest come from the analysis; unrated
    expect(entry).toEqual({
      filepath: '/t/hit.wav',
      filename: 'hit.wav',
      category_heuristic: 'Snare',
      duration: 0.31,
      sample_rate: 48000,
      channels: 1,
      bit_depth: 24,
      bpm: 120,
      note: 'D',
      pitch_hz: 146.8,
      brightness: 3100,
      peak_db: -1,
      rms_db: -14,
      rating: 0,
      pad_index: 9,
    });
    // A 16-sound kit stays one: no zones are made up of copies of its pads.
    const edit = placeEntryOnKit(kit(), entry);
    expect(edit.pads[9].filepath).toBe('/t/hit.wav');
    expect(edit.zones).toEqual([]);
    expect(edit.kit.kit_mode).toBe('standard_16');
    expect(syncKitRequest(edit.kit, edit.pads, edit.zones, '', 'standard_16')).toMatchObject({
      kit_name: 'Night Drive',
      output_dir: '/out',
      is_mpce: false,
      target_os: '3.10',
    });
    // In a 64-zone kit the placement takes the pad's first zone.
    const zoned = placeEntryOnKit(kit({ kit_mode: 'mpce_64' }), entry);
    expect(zoned.zones[36]).toMatchObject({ filepath: '/t/hit.wav', quadrant_index: 0, quadrant_code: 'LL' });
    expect(zoned.zones[37].filepath).toBe('/t/hit.wav');
    expect(syncKitRequest(zoned.kit, zoned.pads, zoned.zones, '', 'mpce_64').is_mpce).toBe(true);
    expect(syncKitRequest(kit(), pads16(), [], '/music', 'standard_16').is_mpce).toBe(false);
    expect(syncKitRequest(kit(), pads16(), [], '/music', 'mpce_64').is_mpce).toBe(true);
  });

  it('a placement without measurements asks for the analysis and invents none of them', () => {
    const bare = { pad_index: 1, filepath: '/t/x.wav', name: 'x.wav' };
    expect(placementNeedsAnalysis(bare)).toBe(true);
    const entry = placedEntry(bare);
    for (const key of ['duration', 'sample_rate', 'brightness', 'peak_db', 'rms_db', 'bpm']) expect(entry).not.toHaveProperty(key);
    expect(entry.rating).toBe(0);
  });

  it.each([
    ['/out/Night Drive', '/out'],
    ['/out/Night Drive/', '/out'],
    ['/Night Drive', '/'],
    ['C:\\Music\\Night Drive', 'C:\\Music'],
    ['C:\\Night Drive', 'C:\\'],
    ['Night Drive', ''],
    ['', ''],
  ])('the folder holding kit folder %j is %j', (dir, parent) => {
    expect(folderHoldingKit(dir)).toBe(parent);
  });

  it('sync and swaps write into the typed output folder, else beside the kit, never into the kit folder', () => {
    const held = kit({ output_dir: '/music/Night Drive/' });
    for (const [typed, sent] of [
      ['', '/music'],
      ['/elsewhere', '/elsewhere'],
      // a restored kit leaves its own folder in the field
      ['/music/Night Drive', '/music'],
      // a folder the user named after the kit is a folder of its own
      ['/music/Night Drive/Night Drive', '/music/Night Drive/Night Drive'],
    ]) {
      expect(syncKitRequest(held, pads16(), [], typed, 'standard_16').output_dir).toBe(sent);
      expect(swapZoneRequest(held, 0, 0, { ...ctx, outputLocation: typed }).output_dir).toBe(sent);
      expect(swapPadRequest(held, 0, { ...ctx, outputLocation: typed }).output_dir).toBe(sent);
    }
    // a kit the view knows no folder of leaves the choice to the engine
    expect(syncKitRequest(kit({ output_dir: undefined }), pads16(), [], '', 'standard_16').output_dir).toBe('');
  });

  it('polish sends the kit folder itself and the chosen vibe; a success marks the kit and keeps what the reply lacks', () => {
    const held = kit({ quadrant_samples: zones64(), target_os: undefined });
    expect(polishRequest(held, 'Boom Bap', false)).toEqual({
      kit_dir: '/out/Night Drive',
      kit_name: 'Night Drive',
      vibe: 'Boom Bap',
      strict_mono_sub: false,
      samples: pads16(),
      quadrant_samples: zones64(),
      target_os: '3.10',
    });
    const polished = applyPolishReply(held, { status: 'success', selected_samples: [pad(3)] }, 'Lo-fi');
    expect(polished).toMatchObject({ selected_samples: [pad(3)], quadrant_samples: zones64(), is_polished: true, polished_vibe: 'Lo-fi' });
  });

  it('a chosen zone articulation becomes the role of an existing zone only', () => {
    const held = kit({ quadrant_samples: zones64() });
    const next = setZoneRole(held, 9, 'Mute');
    expect(next.quadrant_samples![9].quadrant_role).toBe('Mute');
    expect(held.quadrant_samples![9].quadrant_role).toBeUndefined();
    const bare = kit();
    expect(setZoneRole(bare, 9, 'Mute')).toBe(bare);
  });
});
