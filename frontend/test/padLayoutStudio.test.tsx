import { describe, expect, it, vi } from 'vitest';
import { fireEvent, render, screen, waitFor, within } from '@testing-library/react';
import {
  autoRoundRobin,
  autoSplit,
  cellLabel,
  editCell,
  endSlider,
  instrumentDefaults,
  layoutToStore,
  macro808NextToKick,
  macroClassicMpc,
  macroClusterHats,
  setField,
  setPadInstrument,
  startSlider,
  swapPads,
} from '../src/features/padStudio/edits';
import { ACTIVE_PRESET_KEY, builtinPadPresets, defaultMuteGroup, slotLayers, storeUserPreset, USER_PRESETS_KEY, type PadSlotDefinition, type PadTopographyPreset } from '../src/padPresets/presets';
import { activatePadPreset } from '../src/padPresets/requests';
import { PadLayoutStudio } from '../src/features/padStudio/PadLayoutStudio';
import { NoticeHost } from '../src/ui/NoticeHost';
import { resetNoticeCenterForTests, subscribeNotices } from '../src/ui/notices';
import { fakeEngine, json } from './fakeEngine';

const ENGINE = 'http://127.0.0.1:8001';
const NOW = 1_700_000_000_000;
const standard = builtinPadPresets[0];
const snapshot = JSON.stringify(builtinPadPresets);
const categories = (p: PadTopographyPreset, n = 4) => p.slots.slice(0, n).map((s) => s.category);
const userCopy = (p: PadTopographyPreset, id = 'user-preset-1'): PadTopographyPreset => ({ ...p, id, is_builtin: false });
// a layout whose first four slots carry the given categories
const withFirst = (cats: string[], roles: string[] = cats.map((c) => `${c} role`)) =>
  userCopy({
    ...standard,
    slots: standard.slots.map((s, i) => (i < cats.length ? { ...s, category: cats[i], role: roles[i] } : s)),
  });

describe('forking a built-in', () => {
  it('the first change of any kind makes a user layout; the typed name applies to the fork', () => {
    const renamed = setField(standard, 'name', 'My Beat', NOW);
    expect(renamed).toMatchObject({ id: `user-preset-${NOW}`, name: 'My Beat', platform: 'custom', is_builtin: false });
    expect(renamed.description).toBe('Customized drum topography based on Hardware Pad Standard.');
    const edited = editCell(standard, 0, 1, { active: true }, NOW);
    expect(edited.name).toBe('Hardware Pad Standard (Custom)');
    expect(editCell({ ...standard, name: 'X (Custom)' }, 0, 1, { active: true }, NOW).name).toBe('X (Custom)');
    const mine = userCopy(standard, 'user-preset-5');
    expect(editCell(mine, 0, 1, { active: true }, NOW)).toMatchObject({ id: 'user-preset-5', name: mine.name, platform: 'mpc' });
  });

  it('an untouched built-in is stored under an id of its own; a user layout keeps its id', () => {
    expect(layoutToStore(standard, NOW)).toMatchObject({ id: `user-preset-${NOW}`, is_builtin: false, name: standard.name });
    expect(layoutToStore({ ...standard, is_builtin: false }, NOW).id).toBe(`user-preset-${NOW}`);
    expect(layoutToStore(userCopy(standard, 'user-preset-2'), NOW).id).toBe('user-preset-2');
  });

  it('edits leave the built-in tables as they were', () => {
    setPadInstrument(standard, 0, 'Snare', NOW);
    autoSplit(standard, 3, NOW);
    macroClassicMpc(builtinPadPresets[1], NOW);
    swapPads(standard, 0, 1, NOW);
    expect(JSON.stringify(builtinPadPresets)).toBe(snapshot);
  });
});

describe('cellLabel', () => {
  it.each([
    [{ active: false, category: 'Kick', role: 'x' }, 'Empty'],
    [{ active: true, category: '', role: '' }, 'Any'],
    [{ active: true, category: 'Hihat-Open', role: 'x' }, 'Open Hat'],
    [{ active: true, category: 'FX', role: 'Open Hi-Hat swell' }, 'Open Hat'],
    [{ active: true, category: 'Hihat', role: 'x' }, 'Hihat'],
    [{ active: true, category: 'Percussion', role: 'Pedal hat' }, 'Hihat'],
    [{ active: true, category: 'Bass', role: '808 Sub' }, '808'],
    [{ active: true, category: 'Bass', role: 'Upright' }, 'Bass'],
    [{ active: true, category: 'Percussion', role: 'Conga / Bongo' }, 'Conga'],
    [{ active: true, category: 'Percussion', role: 'Shaker and tom' }, 'Shaker'],
    [{ active: true, category: 'Percussion', role: 'Cowbell' }, 'Perc'],
    [{ active: true, category: 'Cymbal', role: 'Ride Bell' }, 'Ride'],
    [{ active: true, category: 'Cymbal', role: 'Crash' }, 'Cymbal'],
    [{ active: true, category: 'Shaker', role: 'Loose' }, 'Shaker'],
    [{ active: true, category: 'Melodic', role: 'Riff' }, 'Melodic'],
  ])('%o → %s', (layer, label) => {
    expect(cellLabel(layer)).toBe(label);
  });
});

describe('cell edits', () => {
  it('the first cell names the pad; other cells do not; a slot without layers stays without', () => {
    const p = editCell(standard, 2, 0, { category: 'Vocal', role: 'Chant', keyword_hint: 'hey' }, NOW);
    expect(p.slots[2]).toMatchObject({ category: 'Vocal', role: 'Chant', keyword_hint: 'hey' });
    expect(p.slots[2].layers).toHaveLength(4);
    expect(p.slots[3].layers).toBeUndefined();
    const q = editCell(standard, 2, 3, { category: 'FX', active: true }, NOW);
    expect(q.slots[2]).toMatchObject({ category: 'Clap', role: 'Clap / Layer Snare' });
    expect(q.slots[2].layers![3]).toMatchObject({ category: 'FX', active: true, role: 'Clap Ghost / Alt' });
  });

  it.each([
    // slider, value, from (start, end), to (start, end)
    ['start', 100, [20, 80], [100, 100]],
    ['start', 10, [20, 80], [10, 80]],
    ['end', 5, [20, 80], [5, 5]],
    ['end', 90, [20, 80], [20, 90]],
  ] as const)('the %s slider at %i', (which, v, [s, e], [ts, te]) => {
    const layer = { ...slotLayers(standard.slots[0])[0], vel_start: s, vel_end: e };
    const change = which === 'start' ? startSlider(layer, v) : endSlider(layer, v);
    expect({ ...layer, ...change }).toMatchObject({ vel_start: ts, vel_end: te });
  });

  it('auto-split gives four active quarters and velocity switching', () => {
    const slot = autoSplit(standard, 4, NOW).slots[4];
    expect(slot.play_mode).toBe('velocity');
    expect(slot.layers!.map((l) => [l.vel_start, l.vel_end, l.active])).toEqual([
      [0, 31, true],
      [32, 63, true],
      [64, 95, true],
      [96, 127, true],
    ]);
  });

  it('auto round-robin gives four full-range takes of the pad\'s category', () => {
    const slot = autoRoundRobin(standard, 0, NOW).slots[0];
    expect(slot.play_mode).toBe('roundrobin');
    expect(slot.layers!.map((l) => [l.role, l.keyword_hint, l.category, l.vel_start, l.vel_end, l.active])).toEqual([
      ['Main Foundation Kick (Anchor Take)', 'fundamental', 'Kick', 0, 127, true],
      ['Kick Take 2 (+3¢ Air Lift)', 'bright', 'Kick', 0, 127, true],
      ['Kick Take 3 (-3.5¢ Body)', 'warm', 'Kick', 0, 127, true],
      ['Kick Take 4 (Soft Dynamic)', 'ghost', 'Kick', 0, 127, true],
    ]);
  });

  it('a whole pad takes the instrument\'s role, hint, note, choke and default layers; unknown ids get made-up defaults', () => {
    const slot = setPadInstrument(standard, 0, 'Vocal', NOW).slots[0];
    expect(slot).toMatchObject({ category: 'Vocal', role: 'Vocal Chop / Chant', keyword_hint: 'vocal', gm_note: 53, mute_group: 3 });
    expect(slot.layers!.map((l) => l.active)).toEqual([true, false, false, false]);
    expect(instrumentDefaults('Gong')).toEqual({ role: 'Gong Sound', hint: 'gong', gm: 60, choke: 0 });
    expect(instrumentDefaults('constructor')).toEqual({ role: 'constructor Sound', hint: 'constructor', gm: 60, choke: 0 });
  });
});

describe('the derived choke group', () => {
  it.each([
    [{ category: 'Bass', role: '808 Sub / Bass Anchor', mute_group: null }, 2],
    [{ category: 'Percussion', role: 'Low Tom / Sub Perc', mute_group: null }, 2],
    [{ category: 'Percussion', role: 'Pedal hat' }, 1],
    [{ category: 'Loop', role: 'x' }, 3],
    [{ category: 'Kick', role: 'Kick', mute_group: 4 }, 4],
    [{ category: 'Hihat', role: 'Closed', mute_group: 0 }, 0],
    [{ category: 'Kick', role: 'Kick' }, 0],
  ] as Array<[Pick<PadSlotDefinition, 'category' | 'role' | 'mute_group'>, number]>)('%o → %i', (slot, group) => {
    expect(defaultMuteGroup(slot)).toBe(group);
  });
});

describe('swaps and macros', () => {
  it('a swap exchanges everything but the place, selects the target and names the former categories', () => {
    const p = autoSplit(userCopy(standard), 0, NOW);
    const made = swapPads(p, 0, 3, NOW)!;
    expect(made.selectPad).toBe(3);
    expect(made.message).toBe('⇄ Swapped Pad 1 (Kick) with Pad 4 (Bass)!');
    expect(made.preset.slots[0]).toMatchObject({ pad_index: 0, pad_name: 'Pad 1', category: 'Bass', gm_note: 35, mute_group: 2 });
    expect(made.preset.slots[3]).toMatchObject({ pad_index: 3, pad_name: 'Pad 4', category: 'Kick', play_mode: 'velocity' });
    expect(made.preset.slots[3].layers).toHaveLength(4);
    expect(made.preset.slots[3].layers).not.toBe(p.slots[0].layers);
  });

  it.each([
    [0, 0],
    [-1, 2],
    [3, 16],
  ])('swapping %i with %i does nothing', (a, b) => {
    expect(swapPads(standard, a, b, NOW)).toBeNull();
  });

  it.each([
    ['kick on 2 and 808 on 1: one swap', ['Bass', 'Kick', 'Snare', 'Clap'], ['Kick', 'Bass', 'Snare', 'Clap']],
    ['the standard layout', ['Kick', 'Snare', 'Clap', 'Bass'], ['Kick', 'Bass', 'Clap', 'Snare']],
    ['kick on 3, 808 on 4', ['Snare', 'Clap', 'Kick', 'Bass'], ['Kick', 'Bass', 'Snare', 'Clap']],
  ])('808 next to kick, %s', (_name, before, after) => {
    const made = macro808NextToKick(withFirst(before), NOW);
    expect(categories(made.preset)).toEqual(after);
    expect(made.selectPad).toBe(1);
  });

  it.each([
    ['all four scattered', ['Bass', 'Clap', 'Kick', 'Snare'], ['Kick', 'Snare', 'Clap', 'Bass']],
    ['no clap: pad 3 stays', ['Snare', 'Bass', 'Synth', 'Kick'], ['Kick', 'Snare', 'Synth', 'Bass']],
  ])('classic MPC, %s', (_name, before, after) => {
    expect(categories(macroClassicMpc(withFirst(before), NOW).preset)).toEqual(after);
  });

  it('cluster overwrites pads 5-8 with hats, shaker and conga', () => {
    const made = macroClusterHats(userCopy(builtinPadPresets[2]), NOW);
    expect(made.preset.slots.slice(4, 8).map((s) => [s.category, s.role, s.keyword_hint, s.gm_note, s.mute_group])).toEqual([
      ['Hihat', 'Closed Hi-Hat', 'closed', 42, 1],
      ['Hihat', 'Open Hi-Hat', 'open', 46, 1],
      ['Shaker', 'Shaker / Tambourine', 'shaker', 70, 0],
      ['Percussion', 'Conga / Bongo', 'conga', 64, 0],
    ]);
    expect(made.preset.slots[3]).toEqual(builtinPadPresets[2].slots[3]);
    expect(made.selectPad).toBe(4);
  });
});

describe('activating a stored layout', () => {
  it('the stored user layout is sent before it is made active; a built-in is only activated', async () => {
    const mine = userCopy(standard, 'user-preset-7');
    storeUserPreset(mine);
    const engine = fakeEngine({
      'POST /api/pad-presets': () => json({ status: 'success' }),
      '/api/pad-presets/active': () => json({ status: 'success' }),
    });
    expect(await activatePadPreset(ENGINE, 'user-preset-7')).toEqual({ status: 'success' });
    await activatePadPreset(ENGINE, 'fl-fpc-standard');
    expect(engine.calls.map((c) => [c.method, c.path, (c.body as { id?: string })?.id])).toEqual([
      ['POST', '/api/pad-presets', 'user-preset-7'],
      ['POST', '/api/pad-presets/active', 'user-preset-7'],
      ['POST', '/api/pad-presets/active', 'fl-fpc-standard'],
    ]);
  });
});

// The whole studio is a large tree for jsdom; role queries over it take a while
// when the other test files run beside it (the configured limits allow for it).
describe('the studio', () => {
  // The engine's preset store as the routes keep it, in memory.
  function presetEngine(refuseActive = false) {
    const users: PadTopographyPreset[] = [];
    let active = 'mpc-standard';
    const all = () => [...builtinPadPresets, ...users];
    return fakeEngine({
      'GET /api/pad-presets': () => json({ status: 'success', presets: all(), active_id: active }),
      'POST /api/pad-presets': ({ body }) => {
        const p = body as PadTopographyPreset;
        users.splice(0, users.length, ...users.filter((u) => u.id !== p.id), { ...p, is_builtin: false });
        return json({ status: 'success', preset: p });
      },
      'POST /api/pad-presets/active': ({ body }) => {
        const id = (body as { id: string }).id;
        if (refuseActive || !all().some((p) => p.id === id)) return json({ status: 'error', message: `Preset '${id}' not found` });
        active = id;
        return json({ status: 'success' });
      },
      'DELETE /api/pad-presets/user-preset-1': () => json({ status: 'success' }),
    });
  }

  const open = (onActivated?: (p: PadTopographyPreset) => void) =>
    render(<PadLayoutStudio isOpen onClose={() => undefined} apiBaseUrl={ENGINE} onPresetActivated={onActivated} />);

  it('renaming the built-in forks it; Save stores it under a new id; activating an unsaved fork stores it first', async () => {
    const engine = presetEngine();
    const activated: PadTopographyPreset[] = [];
    open((p) => activated.push(p));
    await waitFor(() => expect(engine.calls.some((c) => c.path === '/api/pad-presets')).toBe(true));
    expect(screen.getByText('⚡ Built-in Template (Edits auto-fork to Custom)')).toBeInTheDocument();
    fireEvent.change(screen.getByRole('textbox', { name: 'Preset name' }), { target: { value: 'Night Layout' } });
    expect(screen.getByText('✓ Custom User Layout (Fully Editable)')).toBeInTheDocument();
    fireEvent.click(screen.getByRole('button', { name: 'Set as Active Default' }));
    expect(await screen.findByText('"Night Layout" is now the active default pad layout!')).toBeInTheDocument();
    const stored = JSON.parse(localStorage.getItem(USER_PRESETS_KEY)!) as PadTopographyPreset[];
    expect(stored.map((p) => p.name)).toEqual(['Night Layout']);
    expect(localStorage.getItem(ACTIVE_PRESET_KEY)).toBe(stored[0].id);
    expect(activated.map((p) => p.id)).toEqual([stored[0].id]);
    expect(screen.getByRole('button', { name: 'Active Default Layout' })).toBeInTheDocument();
  });

  it('an engine refusal of the activation shows its message and tells no host', async () => {
    presetEngine(true);
    const activated: PadTopographyPreset[] = [];
    open((p) => activated.push(p));
    const sidebar = await screen.findByRole('complementary', { name: 'Presets' });
    fireEvent.click(within(sidebar).getByText('FL Studio (FPC Standard)'));
    fireEvent.click(screen.getByRole('button', { name: 'Set as Active Default' }));
    expect(await screen.findByRole('alert')).toHaveTextContent("Preset 'fl-fpc-standard' not found");
    expect(activated).toEqual([]);
  });

  it('saving an untouched built-in lists a usable copy; Duplicate then Delete with confirmation', async () => {
    presetEngine();
    resetNoticeCenterForTests();
    const asked: string[] = [];
    subscribeNotices((_n, queue) =>
      queue.forEach((q) => {
        if (asked.includes(q.message)) return;
        asked.push(q.message);
        queueMicrotask(() => q.answer(true));
      }),
    );
    // The saved line clears itself after 3 s of the wall clock, which a
    // loaded machine can spend before the check reads it: that clear is held.
    const realSetTimeout = globalThis.setTimeout;
    vi.spyOn(globalThis, 'setTimeout').mockImplementation(((fn: () => void, ms?: number, ...rest: unknown[]) =>
      ms === 3000 ? (0 as unknown as ReturnType<typeof setTimeout>) : realSetTimeout(fn, ms, ...rest)) as typeof setTimeout);
    open();
    await screen.findByText('Presets (7)');
    fireEvent.click(screen.getByRole('button', { name: 'Save 64-Cell Layout' }));
    expect(await screen.findByText('Saved preset "Hardware Pad Standard" successfully!')).toBeInTheDocument();
    await screen.findByText('Presets (8)');
    const stored = JSON.parse(localStorage.getItem(USER_PRESETS_KEY)!) as PadTopographyPreset[];
    expect(stored[0].id).toMatch(/^user-preset-\d+$/);
    fireEvent.click(within(screen.getByRole('complementary', { name: 'Presets' })).getAllByText('Hardware Pad Standard')[1]);
    fireEvent.click(screen.getByRole('button', { name: 'Duplicate' }));
    expect(screen.getByText('Duplicated as "Hardware Pad Standard (Copy)". Click Save to persist!')).toBeInTheDocument();
    fireEvent.click(screen.getByRole('button', { name: 'Save 64-Cell Layout' }));
    await screen.findByText('Presets (9)');
    const sidebar = screen.getByRole('complementary', { name: 'Presets' });
    fireEvent.click(within(sidebar).getByText('Hardware Pad Standard (Copy)'));
    fireEvent.click(screen.getByRole('button', { name: 'Delete' }));
    await screen.findByText('Preset deleted.');
    expect(asked).toEqual(['Delete the preset "Hardware Pad Standard (Copy)"?']);
    expect((JSON.parse(localStorage.getItem(USER_PRESETS_KEY)!) as PadTopographyPreset[]).map((p) => p.name)).toEqual([
      'Hardware Pad Standard',
    ]);
  });

  it('the choke value of an engine built-in is the derived group; a dropped pad on itself changes nothing', async () => {
    presetEngine();
    open();
    await screen.findByText('Presets (7)');
    fireEvent.click(within(screen.getByTestId('pad-card-4')).getByText('P4'));
    expect(screen.getByTestId('choke-value')).toHaveTextContent('Group 2');
    expect(within(screen.getByTestId('pad-card-4')).getByTitle('MPC Choke Group 2')).toBeInTheDocument();
    const card = screen.getByTestId('pad-card-3');
    fireEvent.dragStart(card, { dataTransfer: { setData: () => undefined, getData: () => '2' } });
    fireEvent.drop(card, { dataTransfer: { getData: () => '2' } });
    expect(screen.getByText('⚡ Built-in Template (Edits auto-fork to Custom)')).toBeInTheDocument();
    const target = screen.getByTestId('pad-card-4');
    fireEvent.dragStart(card, { dataTransfer: { setData: () => undefined, getData: () => '2' } });
    fireEvent.drop(target, { dataTransfer: { getData: () => '2' } });
    expect(screen.getByTestId('studio-message')).toHaveTextContent('⇄ Swapped Pad 3 (Clap) with Pad 4 (Bass)!');
  });

  it('Escape in the delete question answers it and leaves the studio open; Escape then closes the studio', async () => {
    presetEngine();
    resetNoticeCenterForTests();
    let closed = 0;
    render(
      <>
        <PadLayoutStudio isOpen onClose={() => closed++} apiBaseUrl={ENGINE} />
        <NoticeHost />
      </>,
    );
    await screen.findByText('Presets (7)');
    fireEvent.click(screen.getByTitle('Create new custom layout'));
    fireEvent.click(screen.getByRole('button', { name: 'Delete' }));
    await screen.findByRole('alertdialog');
    fireEvent.keyDown(window, { key: 'Escape' });
    await waitFor(() => expect(screen.queryByRole('alertdialog')).not.toBeInTheDocument());
    expect(closed).toBe(0);
    fireEvent.keyDown(window, { key: 'Escape' });
    expect(closed).toBe(1);
  });
});
