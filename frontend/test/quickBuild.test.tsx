// The quick build view: its rules as tables (pad list, output folder, chop
// record, the 808 panel, build and swap bodies) and the view on a stubbed
// engine (genre selection, the build request, a replacement, a chop).
import { describe, expect, it, vi } from 'vitest';
import { fireEvent, render, screen, waitFor, within } from '@testing-library/react';
import {
  adoptSyncedSamples,
  buildBody,
  chopKitName,
  chopKitRecord,
  grooveHint,
  isSupportedAudio,
  kitShortfalls,
  mergeReplacement,
  midiOfNote,
  rootLine,
  rootNoteFor,
  rootNoteOptions,
  outputDirOf,
  padFamily,
  padList,
  showsTuned808,
  swapBody,
  syncBody,
  compatibilityLine,
  exportProgramsNote,
  formatsLine,
  keygroupLine,
  type KitEntry,
  type QuickKit,
} from '../src/features/quickBuild/model';
import { QuickBuildView } from '../src/features/quickBuild/QuickBuildView';
import { audioPreviewEngine } from '../src/padEngine';
import { fakeEngine, json } from './fakeEngine';
import { GENRES } from './quickBuildGenres';

const kitOf = (samples: KitEntry[], extra: Partial<QuickKit> = {}): QuickKit => ({
  kit_name: 'K',
  genre_id: 'trap',
  genre_name: 'Modern Trap / Drill',
  kick_style_name: 'Short Punchy Puncher',
  kit_mode: 'standard',
  output_folder: '/x/Expansions/K',
  xtd_path: '',
  artwork_path: '',
  samples,
  ...extra,
});

const zones = (count: number, zoneOf = (i: number) => i % 4) =>
  Array.from({ length: count }, (_, i) => ({
    filepath: `/z/${i}.wav`,
    pad_index: Math.floor(i / 4),
    quadrant_index: zoneOf(i),
    name: `z${i}`,
  }));

describe('pad list', () => {
  it.each([
    ['no kit', null, []],
    ['16 entries as they stand', kitOf(zones(16)), zones(16).map((z) => z.filepath)],
    ['64 zones: zone 0 of every pad', kitOf(zones(64)), zones(64).filter((_, i) => i % 4 === 0).map((z) => z.filepath)],
    [
      '64 zones whose first zone is last: the zone with index 0 still wins',
      kitOf(zones(64, (i) => 3 - (i % 4))),
      zones(64).filter((_, i) => i % 4 === 3).map((z) => z.filepath),
    ],
  ])('%s', (_name, kit, want) => {
    expect(padList(kit).map((e) => e.filepath)).toEqual(want);
  });

  it('falls back to the code LL, the first entry of the pad, then the position', () => {
    const list: KitEntry[] = [
      ...zones(64).map((z) => ({ ...z, quadrant_index: null })),
    ];
    list[9] = { ...list[9], quadrant_code: 'LL' }; // pad 2's second zone
    const pads = padList(kitOf(list));
    expect(pads[2].filepath).toBe('/z/9.wav');
    expect(pads[1].filepath).toBe('/z/4.wav');
    const noPads = Array.from({ length: 20 }, (_, i) => ({ filepath: `/n/${i}.wav` }));
    expect(padList(kitOf(noPads)).map((e) => e.filepath)).toEqual([
      '/n/0.wav', '/n/4.wav', '/n/8.wav', '/n/12.wav', '/n/16.wav',
      ...Array.from({ length: 11 }, (_, i) => `/n/${i + 5}.wav`),
    ]);
  });
});

describe('output folder of a kit folder', () => {
  it.each([
    ['D:\\Kits\\Afro_Kit\\', 'D:\\Kits'],
    ['/Users/a/Expansions/Kit', '/Users/a/Expansions'],
    ['/Users/a/Expansions/Kit/', '/Users/a/Expansions'],
    ['Kit', ''],
  ])('%s gives %s', (folder, want) => {
    expect(outputDirOf(folder)).toBe(want);
  });
});

describe('requests', () => {
  it('sends a trimmed name, none when blank, and the mode length', () => {
    const base = { genreId: 'trap', kickStyleId: 'k', kitMode: 'standard', polish: true, padPresetId: 'mpc-standard' };
    expect(buildBody({ ...base, kitName: '   ', curationMode: 'short_one_shots' })).toEqual({
      genre_id: 'trap',
      kick_style_id: 'k',
      kit_mode: 'standard',
      polish_samples: true,
      pad_preset_id: 'mpc-standard',
      curation_mode: 'short_one_shots',
      max_duration_sec: 2,
    });
    const named = buildBody({ ...base, kitName: '  My Kit ', curationMode: 'extended_samples' });
    expect(named.kit_name).toBe('My Kit');
    expect(named.max_duration_sec).toBe(8);
    expect(buildBody({ ...base, kitName: '', curationMode: 'loops_and_truncate' }).max_duration_sec).toBe(2);
  });

  it('swaps with 16 pads and, on a zone kit, all 64 zones', () => {
    const body = swapBody(kitOf(zones(64), { kit_mode: 'mpce_64' }), 5, 'extended_samples');
    expect((body.current_samples as unknown[]).length).toBe(16);
    expect((body.quadrant_samples as unknown[]).length).toBe(64);
    expect(body.output_dir).toBe('/x/Expansions');
    expect(body.max_duration_sec).toBe(8);
    expect('quadrant_samples' in swapBody(kitOf(zones(16)), 0, 'short_one_shots')).toBe(false);
  });

  it('marks every entry of the replaced pad', () => {
    const fresh = zones(64).map((z) => ({ filepath: `/new${z.filepath}`, filename: 'n.wav', pad_index: z.pad_index }));
    const merged = mergeReplacement(
      zones(64).map((z) => ({ ...z, dsp_notes: 'old' })),
      fresh,
      3,
    );
    expect(merged.filter((e) => e.dsp_notes === 'Matched replacement').map((e) => e.pad_index)).toEqual([3, 3, 3, 3]);
    expect(merged[0].dsp_notes).toBe('old');
    expect(merged[12].quadrant_index).toBe(0);
    expect(merged[12].name).toBe('n.wav');
  });
});

describe('a written kit', () => {
  // Entries in the kit folder (even ones) and library sounds (odd ones); the
  // engine answers copies numbered by position in the list it wrote.
  const inFolder = (count: number) =>
    zones(count).map((z, i) => ({ ...z, filepath: i % 2 ? `/lib/${i}.wav` : `/x/Expansions/K/K_[TrackData]/slice_${i}.wav` }));
  const copies = (list: unknown) =>
    (list as Array<Record<string, unknown>>).map((r, i) => ({ ...r, filepath: `/x/Expansions/K/K_[TrackData]/${i + 1}.wav` }));
  it.each([
    ['16 entries, answered as pads', 16, 'selected_samples'],
    ['64 zones, answered as zones', 64, 'quadrant_samples'],
  ] as const)('%s', (_what, count, field) => {
    const kit = kitOf(inFolder(count), count === 64 ? { kit_mode: 'mpce_64' } : {});
    const body = syncBody(kit);
    const reply = { status: 'success', output_folder: '/x/Expansions/K', [field]: copies(body[field]) };
    const next = adoptSyncedSamples(kit, body, reply);
    expect(next.samples.map((e) => e.filepath)).toEqual(
      kit.samples.map((e, i) => (i % 2 ? e.filepath : `/x/Expansions/K/K_[TrackData]/${i + 1}.wav`)),
    );
    expect(next.samples[0]).toEqual({ ...kit.samples[0], filepath: '/x/Expansions/K/K_[TrackData]/1.wav' });
    // an engine that answers no records leaves the kit as it was
    expect(adoptSyncedSamples(kit, body, { status: 'success', output_folder: '/x/Expansions/K' })).toBe(kit);
  });
});

describe('loop chop record', () => {
  it('names, paths and categories', () => {
    // Each chop's label is the kind the engine measured; none measured is percussion.
    const measured = ['Kick', 'Hihat', 'Snare', 'Hihat', 'Kick', 'Kick', 'Snare', undefined];
    const chops = Array.from({ length: 16 }, (_, i) => ({
      new_filename: i === 1 ? 'Break_01.wav.wav' : `B_${i}.wav`,
      output_path: `/F/B_${i}.wav`,
      category: measured[i % 8],
    }));
    const kit = chopKitRecord({ kit_name: 'MPC_Break_Chops', output_dir: 'F', chops }, { id: 'lofi', name: 'Lo-Fi Hip-Hop' });
    expect(kit.samples.map((s) => s.instrument_category)).toEqual([
      'Kick', 'Hihat', 'Snare', 'Hihat', 'Kick', 'Kick', 'Snare', 'Percussion',
      'Kick', 'Hihat', 'Snare', 'Hihat', 'Kick', 'Kick', 'Snare', 'Percussion',
    ]);
    expect(kit.samples[1].name).toBe('Break_01.wav');
    expect(kit.samples[15].dsp_notes).toBe('Slice 16 • Attack Punch • Mud Notch');
    expect(kit.xtd_path).toBe('F/MPC_Break_Chops.xtd');
    expect(kit.artwork_path).toBe('F/com.tessaloop.ai.mpc_break_chops.jpg');
    expect(kit.visual_prompt).toBe('Vintage vinyl breakbeat chops, Lo-Fi Hip-Hop typography');
    expect(kit.kick_style_name).toBe('Breakbeat Onset Chop');
    expect(chopKitName('  ', 'LO-FI')).toBe('LO-FI_BreakChops');
    expect(chopKitName(' Mine ', 'LO-FI')).toBe('Mine');
  });
});

describe('small rules', () => {
  it.each([
    // The engine's category decides, not a word of the name.
    [{ filepath: '', name: 'Sub_808_Long.wav', instrument_category: 'Bass' }, true],
    [{ filepath: '', name: 'x', instrument_category: 'Bass' }, true],
    [{ filepath: '', name: '808 Kick.wav', instrument_category: 'Kick' }, false],
    [{ filepath: '', name: 'Deep Boom', instrument_category: 'Kick' }, false],
    [undefined, false],
  ])('808 panel for %o: %s', (entry, want) => {
    expect(showsTuned808(entry)).toBe(want);
  });

  it('audio names, card families and the groove hint', () => {
    expect(isSupportedAudio('LOOP.FLAC')).toBe(true);
    expect(isSupportedAudio('notes.txt')).toBe(false);
    expect(['Kick', '808 Bass', 'Open Hat', 'Vox', 'Shaker'].map(padFamily)).toEqual(['kick', 'bass', 'hat', 'vocal', 'perc']);
    expect(grooveHint(kitOf([], { genre_id: 'house_garage', kick_style_name: 'Classic 909 Analog Kick' }))).toBe(
      'house Classic 909 Analog Kick',
    );
  });
});


describe('the tuned 808 root key', () => {
  it.each([
    ['A1', 33],
    ['C1', 24],
    ['C#3', 49],
    ['G9', 127],
    ['A', undefined],
    ['', undefined],
    [null, undefined],
    ['H2', undefined],
  ])('%s is MIDI %s', (note, midi) => {
    expect(midiOfNote(note)).toBe(midi);
  });

  it('marks the measured key in the list, adding it when the list lacks it', () => {
    expect(rootNoteOptions(undefined).map((o) => o.value)).toEqual([24, 36, 48, 33, 38, 41]);
    // MIDI 33 is A1, the name the engine gives the 55 Hz it measures.
    expect(rootNoteOptions(33).find((o) => o.value === 33)?.label).toBe('A1 (MIDI 33) - measured in the sound');
    const added = rootNoteOptions(31);
    expect(added[0]).toEqual({ value: 31, label: 'G1 (MIDI 31) - measured in the sound' });
    expect(added).toHaveLength(7);
    expect(rootNoteFor({ filepath: '', root_note: 'A1' })).toBe(33);
    expect(rootNoteFor({ filepath: '' })).toBe(36);
  });

  it.each([
    [{ root_note: 33, root_note_source: 'measured', detected_note: 'A1' }, 'Root key MIDI 33 (A1, measured in the sound)'],
    [{ root_note: 24, root_note_source: 'file name', detected_note: 'C1' }, 'Root key MIDI 24 (C1, from the file name)'],
    [{ root_note: 36, root_note_source: 'default', detected_note: null }, 'Root key MIDI 36: no clear pitch was found in the sound'],
    [{ root_note: 36, root_note_source: 'request', detected_note: 'A1' }, 'Root key MIDI 36, as chosen; the sound measures A1'],
    [{ status: 'success' }, null],
  ])('reply %o reads %s', (reply, line) => {
    expect(rootLine(reply)).toBe(line);
  });
});

describe('what keeps a kit from being whole', () => {
  it('lists repeats, roles without a sound and missing core sounds', () => {
    expect(kitShortfalls(undefined)).toEqual([]);
    expect(kitShortfalls({ repeated_sounds: [], roles_without_candidates: [] })).toEqual([]);
    expect(
      kitShortfalls({
        repeated_sounds: ['Snare_1.wav on 11 pads'],
        roles_without_candidates: ['Clap', 'Cymbal'],
        missing_core_categories: ['Hihat'],
      }),
    ).toEqual([
      'Repeated: Snare_1.wav on 11 pads',
      'No sound of its own in the library for: Clap, Cymbal',
      'Missing core sounds: Hihat',
    ]);
  });
});

const kitReply = (samples: KitEntry[]) => ({ status: 'success', kit: kitOf(samples, { visual_prompt: 'kvp' }) });

describe('QuickBuildView', () => {
  it('selects the first genre once the list arrives and builds with the chosen style', async () => {
    vi.spyOn(audioPreviewEngine, 'load').mockResolvedValue({} as AudioBuffer);
    vi.spyOn(audioPreviewEngine, 'hit').mockResolvedValue();
    const pads = zones(16).map((z, i) => ({ ...z, pad_index: i, quadrant_index: null, instrument_category: i === 3 ? 'Bass' : 'Kick', dsp_notes: 'n' }));
    const engine = fakeEngine({
      '/api/auto/genres': () => json({ status: 'success', genres: GENRES }),
      '/api/auto/generate-kit': () => json(kitReply(pads)),
      '/api/swap-pad': ({ body }) =>
        json({
          selected_samples: ((body as { current_samples: Record<string, unknown>[] }).current_samples).map((s, i) =>
            i === 2 ? { ...s, filepath: '/new.wav', filename: 'new.wav' } : s,
          ),
        }),
      '/api/auto/export-keygroup': () => json({ status: 'success', package_path: '/k/808_Keygroup', program_files: ['z3_Tuned808.xpm'] }),
    });
    render(<QuickBuildView apiBaseUrl="http://e" onKitExported={() => undefined} />);
    await screen.findByText('Modern Trap / Drill');
    fireEvent.click(screen.getByText('Short Punchy Puncher'));
    fireEvent.change(screen.getByPlaceholderText('e.g. TRAP_Gold_Edition'), { target: { value: '  Night  ' } });
    fireEvent.click(screen.getByText('🎵 Extended Samples (≤8.0s)'));
    fireEvent.click(screen.getByText('Build my kit ➔'));
    await screen.findByText(/Kit Created & Polished/);
    expect(engine.bodies('/api/auto/generate-kit')[0]).toMatchObject({
      genre_id: 'trap',
      kick_style_id: 'tight_puncher',
      kit_name: 'Night',
      max_duration_sec: 8,
      curation_mode: 'extended_samples',
    });
    expect(screen.getAllByTestId('quick-pad')).toHaveLength(16);

    fireEvent.click(within(screen.getByTestId('quick-pads')).getByLabelText('Regenerate pad 3'));
    await waitFor(() => expect(screen.getAllByTestId('pad-notes')[2]).toHaveTextContent('Matched replacement'));
    expect(engine.bodies('/api/swap-pad')[0]).toMatchObject({ pad_index: 2, output_dir: '/x/Expansions', max_duration_sec: 8 });

    // Pad 4 is the bass: the keygroup panel appears and exports with its defaults.
    fireEvent.click(screen.getAllByTestId('quick-pad')[3]);
    fireEvent.click(await screen.findByText('Export as Tuned 808 Keygroup'));
    await screen.findByText('Tuned 808 Keygroup program created (z3_Tuned808.xpm) at /k/808_Keygroup');
    expect(engine.bodies('/api/auto/export-keygroup')[0]).toEqual({
      sample_path: '/z/3.wav',
      instrument_name: 'z3_Tuned808',
      root_note: 36,
      glide_ms: 50,
    });
  });

  it('offers "Try again" when the catalogue is unavailable, and chops a picked loop', async () => {
    let genresUp = false;
    const engine = fakeEngine({
      '/api/auto/genres': () => (genresUp ? json({ status: 'success', genres: GENRES }) : json({ status: 'error' }, 500)),
      '/api/pick-file': () => json({ status: 'success', file_path: '/loops/break.wav' }),
      '/api/auto/chop-loop': () =>
        json({
          status: 'success',
          kit_name: 'TRAP_BreakChops',
          output_dir: '/o/TRAP_BreakChops',
          chops: Array.from({ length: 16 }, (_, i) => ({ new_filename: `c${i}.wav`, output_path: `/o/c${i}.wav` })),
        }),
    });
    vi.spyOn(console, 'error').mockImplementation(() => undefined);
    render(<QuickBuildView apiBaseUrl="http://e" onKitExported={() => undefined} />);
    await screen.findByText('The style catalog is unavailable. Check that the desktop engine is running.');
    genresUp = true;
    fireEvent.click(screen.getByText('Try again'));
    await screen.findByText('Modern Trap / Drill');
    fireEvent.click(screen.getByText('Chop a Breakbeat Loop (or Drop Here)'));
    await screen.findByText(/Kit Created & Polished: TRAP_BreakChops/);
    expect(engine.bodies('/api/auto/chop-loop')[0]).toEqual({
      audio_path: '/loops/break.wav',
      kit_name: 'TRAP_BreakChops',
      vibe: 'Modern Trap / Drill',
    });
    expect(screen.getAllByTestId('quick-pad')).toHaveLength(16);
  });
});

describe('the texts name only the programs that are there', () => {
  it.each([
    [
      'track data only (an OS 3.10 kit)',
      { program_files: ['K.xtd'], xtd_path: '/x/K/K.xtd' },
      'Program: K.xtd',
      'Compatibility: MPC 3.10',
      'MPC OS 3.10 Export:',
    ],
    [
      'track data and a legacy program',
      { program_files: ['K.xpm', 'K.xtd'], xtd_path: '/x/K/K.xtd' },
      'Dual Formats: K.xpm + K.xtd',
      'Compatibility: MPC 3.10 & MPC 2.x Standalone',
      'Dual Backward-Compatible Export Active:',
    ],
    ['an engine that lists none: the track data it named', { xtd_path: '/x/K/K.xtd' }, 'Program: K.xtd', 'Compatibility: MPC 3.10', 'MPC OS 3.10 Export:'],
    ['nothing written', { program_files: [], xtd_path: '' }, 'Programs: none written', 'Compatibility: MPC 3.10', 'No program written:'],
  ])('%s', (_, kit, formats, compatibility, title) => {
    expect(formatsLine(kit)).toBe(formats);
    expect(compatibilityLine(kit)).toBe(compatibility);
    expect(exportProgramsNote(kit).title).toBe(title);
  });

  it('the keygroup line lists the files the engine found, or none', () => {
    expect(keygroupLine({ package_path: '/k/808_Keygroup', program_files: ['808.xpm'] })).toBe(
      'Tuned 808 Keygroup program created (808.xpm) at /k/808_Keygroup',
    );
    expect(keygroupLine({ package_path: '/k/808_Keygroup' })).toBe('Tuned 808 Keygroup program created at /k/808_Keygroup');
  });

  it('the keygroup line names each folder the export went beside', () => {
    const reason = 'it holds files Tessaloop did not write';
    expect(
      keygroupLine({
        package_path: '/k/808_Keygroup 2',
        program_files: ['808.xpm'],
        went_beside: [{ folder: '/k/808_Keygroup', reason }, null, { reason: 'no folder named' }],
      }),
    ).toBe(
      `Tuned 808 Keygroup program created (808.xpm) at /k/808_Keygroup 2. It went beside /k/808_Keygroup, left as it was: ${reason}.`,
    );
    expect(keygroupLine({ package_path: '/k/808_Keygroup', went_beside: [] })).toBe(
      'Tuned 808 Keygroup program created at /k/808_Keygroup',
    );
  });
});

describe('QuickBuildView on a kit that is not whole', () => {
  it('preselects the measured key of an 808 pad and names the repeated sounds', async () => {
    vi.spyOn(audioPreviewEngine, 'load').mockResolvedValue({} as AudioBuffer);
    vi.spyOn(audioPreviewEngine, 'hit').mockResolvedValue();
    const pads = zones(16).map((z, i) => ({
      ...z,
      pad_index: i,
      quadrant_index: null,
      instrument_category: i === 3 ? 'Bass' : 'Snare',
      filepath: i === 3 ? '/z/808.wav' : '/z/snare.wav',
      name: i === 3 ? '004_808_Boom_A1.wav' : 'snare.wav',
      root_note: i === 3 ? 'A1' : null,
      dsp_notes: 'n',
    }));
    const quality = {
      passes_strict_mode: false,
      repeated_sounds: ['snare.wav on 15 pads'],
      roles_without_candidates: ['Kick', 'Clap'],
    };
    const engine = fakeEngine({
      '/api/auto/genres': () => json({ status: 'success', genres: GENRES }),
      '/api/auto/generate-kit': () =>
        json({ status: 'success', kit: kitOf(pads as KitEntry[], { quality_report: quality }) }),
      '/api/auto/export-keygroup': () =>
        json({
          status: 'success',
          package_path: '/k/808',
          root_note: 33,
          root_note_source: 'request',
          detected_note: 'A1',
        }),
    });
    render(<QuickBuildView apiBaseUrl="http://e" onKitExported={() => undefined} />);
    await screen.findByText('Modern Trap / Drill');
    fireEvent.click(screen.getByText('Build my kit ➔'));
    await screen.findByText(/Kit Created & Polished/);
    const box = screen.getByLabelText('Kit shortfalls');
    expect(box).toHaveTextContent('Does not pass strict kit matching');
    expect(box).toHaveTextContent('Repeated: snare.wav on 15 pads');
    expect(box).toHaveTextContent('No sound of its own in the library for: Kick, Clap');

    fireEvent.click(screen.getAllByTestId('quick-pad')[3]);
    const select = (await screen.findByLabelText(/Root Note/)) as HTMLSelectElement;
    expect(select.value).toBe('33');
    // One name for the one measured note: MIDI 33 is A1 in the list as in the reply.
    expect(select.selectedOptions[0].textContent).toBe('A1 (MIDI 33) - measured in the sound');
    fireEvent.click(screen.getByText('Export as Tuned 808 Keygroup'));
    await screen.findByText('Root key MIDI 33, as chosen; the sound measures A1');
    expect(engine.bodies('/api/auto/export-keygroup')[0]).toMatchObject({ sample_path: '/z/808.wav', root_note: 33 });
  });
});
