import { describe, expect, it, vi } from 'vitest';
import { ACTIVE_PRESET_KEY, applyPresetToSamples, builtinPadPresets, defaultLayers, defaultMuteGroup, slotLayers, storeUserPreset, USER_PRESETS_KEY, type PadTopographyPreset } from '../src/padPresets/presets';
import { activatePadPreset, deletePadPreset, fetchPadPresets, savePadPreset } from '../src/padPresets/requests';

const ENGINE = 'http://127.0.0.1:8001';
const json = (body: unknown, status = 200) =>
  new Response(JSON.stringify(body), { status, headers: { 'content-type': 'application/json' } });

const standard = builtinPadPresets[0];
const sample = (filename: string, category = '', extra: Record<string, unknown> = {}) => ({
  filepath: `/s/${filename}`,
  filename,
  category_heuristic: category,
  ...extra,
});

describe('built-in layouts', () => {
  it('seven, in order, with the choke groups the page derives', () => {
    expect(builtinPadPresets.map((p) => p.id)).toEqual([
      'mpc-standard',
      'mpc-808-adjacent',
      'fl-fpc-standard',
      'logic-dmd-standard',
      'live-drum-rack',
      'trap-808-lead',
      'boombap-classic',
    ]);
    expect(builtinPadPresets.every((p) => p.is_builtin && p.slots.length === 16)).toBe(true);
    // "Sub" in pad 9's role gives 2; pads without a group carry no key at all
    expect(standard.slots.map((s) => s.mute_group ?? '-')).toEqual([
      '-', '-', '-', 2, 1, 1, '-', '-', 2, '-', '-', '-', 3, '-', '-', '-',
    ]);
    const adjacent = builtinPadPresets[1];
    expect(adjacent.slots.map((s) => s.mute_group)).toEqual([0, 2, 0, 0, 1, 1, 0, 0, 0, 0, 0, 0, 3, 0, 0, 0]);
    expect(adjacent.slots[3].role).toBe('Crisp Hand Clap');
    expect(standard.slots[15]).toMatchObject({ pad_name: 'Pad 16', keyword_hint: 'sweep', gm_note: 59 });
  });

  it('default layers and choke groups', () => {
    expect(defaultLayers('Kick').map((l) => [l.role, l.keyword_hint, l.vel_start, l.vel_end, l.active])).toEqual([
      ['Kick Main', 'punch', 0, 127, true],
      ['Kick Top / Click', 'click', 64, 127, false],
      ['Kick Sub / Body', 'sub', 32, 96, false],
      ['Kick Ghost / Alt', 'ghost', 96, 127, false],
    ]);
    const slot = { ...standard.slots[0], layers: defaultLayers('Snare').slice(0, 3) };
    expect(slotLayers(slot)[0].role).toBe('Main Foundation Kick');
    expect(defaultMuteGroup({ category: 'Percussion', role: 'Vocal Chop', mute_group: null })).toBe(3);
    expect(defaultMuteGroup({ category: 'Hihat', role: 'x', mute_group: 4 })).toBe(4);
    expect(defaultMuteGroup({ category: 'Loop', role: '' })).toBe(3);
    expect(defaultMuteGroup({ category: 'FX', role: 'Sweep' })).toBe(0);
  });
});

describe('applyPresetToSamples', () => {
  it('places each slot\'s first fitting sound; pads nothing fits are left out', () => {
    const samples = [
      sample('hat.wav', 'Hihat'),
      sample('bd_snare_roll.wav', 'Snare'),
      sample('kick.wav', 'Kick'),
      sample('conga.wav', 'Percussion', { perc_type: 'conga' }),
      sample('rumble.wav', '808'),
    ];
    const laid = applyPresetToSamples(samples, standard);
    expect(laid.map((s) => [s.pad_index, s.filename])).toEqual([
      [0, 'kick.wav'],
      // the snare-named "bd_" sound fits the snare slot, not the kick slot
      [1, 'bd_snare_roll.wav'],
      [3, 'rumble.wav'],
      [4, 'hat.wav'],
      // no clap: pad 3 stays empty and is left out; the conga fits the percussion slot
      [6, 'conga.wav'],
    ]);
    // copies: the input keeps its own pad indices
    expect(samples[2]).not.toHaveProperty('pad_index');
  });

  it('a "Percussion" slot is fitted through the generic rule, before the remaining pads fill up', () => {
    const preset: PadTopographyPreset = {
      ...standard,
      slots: [{ ...standard.slots[6], pad_index: 15, category: 'Percussion' }],
    };
    const samples = Array.from({ length: 10 }, (_, i) => sample(`s${i}.wav`, i === 7 ? 'Percussion' : 'Kick'));
    const laid = applyPresetToSamples(samples, preset);
    expect(laid).toHaveLength(10);
    expect(laid.at(-1)).toMatchObject({ pad_index: 15, filename: 's7.wav' });
    expect(laid.slice(0, 9).map((s) => s.pad_index)).toEqual([0, 1, 2, 3, 4, 5, 6, 7, 8]);
  });

  it('a repeated file is placed once; no samples or no slots leave the list as it is', () => {
    const twice = [sample('kick.wav', 'Kick'), sample('kick.wav', 'Kick'), sample('snare.wav', 'Snare')];
    expect(applyPresetToSamples(twice, standard).map((s) => s.filename)).toEqual(['kick.wav', 'snare.wav']);
    const empty: ReturnType<typeof sample>[] = [];
    expect(applyPresetToSamples(empty, standard)).toBe(empty);
    expect(applyPresetToSamples(twice, { ...standard, slots: [] })).toBe(twice);
    expect(applyPresetToSamples(twice, null)).toBe(twice);
  });

  it.each([
    ['kick', { filename: 'BD_Snare.wav', category_heuristic: 'Kick' }, false],
    ['kick', { filename: 'bd.wav' }, true],
    ['clap', { filename: 'finger_snap.wav' }, true],
    ['bass', { category_heuristic: 'Sub Bass' }, true],
    ['hihat', { filename: 'hh_01.wav' }, true],
    ['cymbal', { filename: 'big_ride.wav' }, true],
    ['vocal', { filename: 'vox_hey.wav' }, true],
    ['melodic', { category_heuristic: 'Loop' }, true],
    ['synth', { filename: 'guitar_riff.wav' }, true],
    ['fx', { name: 'Sweep Up' }, true],
    ['any', {}, true],
    ['tom', { filename: 'tom_low.wav' }, true],
    ['hihat-open', { instrument_category: 'Hihat-Open' }, true],
  ])('a %s slot and %j: fits %s', (category, fields, fits) => {
    const preset = { ...standard, slots: [{ ...standard.slots[0], pad_index: 5, category }] };
    const laid = applyPresetToSamples([{ filepath: '/x.wav', ...fields }], preset);
    expect(laid[0].pad_index === 5).toBe(fits);
  });
});

describe('engine calls', () => {
  it('engine unreachable: the local built-ins and the stored layouts, the stored active id', async () => {
    globalThis.fetch = vi.fn(async () => {
      throw new TypeError('Failed to fetch');
    }) as unknown as typeof fetch;
    const mine = { ...standard, id: 'user-preset-1', name: 'Mine', is_builtin: false };
    storeUserPreset(mine);
    localStorage.setItem(ACTIVE_PRESET_KEY, 'user-preset-1');
    const list = await fetchPadPresets(ENGINE);
    expect(list.presets.map((p) => p.id)).toEqual([...builtinPadPresets.map((p) => p.id), 'user-preset-1']);
    expect(list.activePreset.name).toBe('Mine');
    localStorage.setItem(ACTIVE_PRESET_KEY, 'gone');
    expect((await fetchPadPresets(ENGINE)).activePreset.id).toBe('mpc-standard');
    localStorage.clear();
    expect((await fetchPadPresets(ENGINE)).activeId).toBe('mpc-standard');
  });

  it('the engine\'s list wins, followed by stored layouts it lacks; an unknown active id takes the first', async () => {
    const engineList = [{ ...standard, name: 'MPC Standalone Standard' }, { ...standard, id: 'user-preset-2', name: 'Shared' }];
    storeUserPreset({ ...standard, id: 'user-preset-2', name: 'Stale copy' });
    storeUserPreset({ ...standard, id: 'user-preset-3', name: 'Only here' });
    let active: unknown = 'user-preset-2';
    globalThis.fetch = vi.fn(async () => json({ status: 'success', presets: engineList, active_id: active })) as unknown as typeof fetch;
    const list = await fetchPadPresets(ENGINE);
    expect(list.presets.map((p) => p.name)).toEqual(['MPC Standalone Standard', 'Shared', 'Only here']);
    expect(list.activePreset.name).toBe('Shared');
    active = 'nope';
    expect((await fetchPadPresets(ENGINE)).activePreset.name).toBe('MPC Standalone Standard');
    globalThis.fetch = vi.fn(async () => json({ status: 'error', message: 'x' })) as unknown as typeof fetch;
    expect((await fetchPadPresets(ENGINE)).presets[0].name).toBe('Hardware Pad Standard');
  });

  it('writes reach storage before the request and survive an engine that fails', async () => {
    const seen: Array<[string, string | undefined, string | null]> = [];
    globalThis.fetch = vi.fn(async (input: RequestInfo | URL, init?: RequestInit) => {
      seen.push([String(input), init?.method, localStorage.getItem(ACTIVE_PRESET_KEY)]);
      throw new TypeError('Failed to fetch');
    }) as unknown as typeof fetch;
    await activatePadPreset(ENGINE, 'fl-fpc-standard');
    expect(seen[0]).toEqual([`${ENGINE}/api/pad-presets/active`, 'POST', 'fl-fpc-standard']);
    const mine = { ...standard, id: 'user-preset-9', is_builtin: true };
    await savePadPreset(ENGINE, mine);
    expect(JSON.parse(localStorage.getItem(USER_PRESETS_KEY)!)[0]).toMatchObject({ id: 'user-preset-9', is_builtin: false });
    await deletePadPreset(ENGINE, 'user-preset-9');
    expect(JSON.parse(localStorage.getItem(USER_PRESETS_KEY)!)).toEqual([]);
    expect(seen.map((s) => [s[0], s[1]])).toEqual([
      [`${ENGINE}/api/pad-presets/active`, 'POST'],
      [`${ENGINE}/api/pad-presets`, 'POST'],
      [`${ENGINE}/api/pad-presets/user-preset-9`, 'DELETE'],
    ]);
  });
});
