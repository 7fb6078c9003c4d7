// The pack and expansion builder: its rules as tables, then the view on a
// stubbed engine: scans while typing, the build followed to its end, the
// batch pack, and covers from paths, files and the desktop's own drop.
import { StrictMode } from 'react';
import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';
import { act, fireEvent, render, renderHook, screen, waitFor, within } from '@testing-library/react';
import { CoverCropPickerHost } from '../src/features/coverCrop/CoverCropPickerHost';
import { NoticeHost } from '../src/ui/NoticeHost';
import { PackBuilderView } from '../src/features/packBuilder/PackBuilderView';
import { resetNoticeCenterForTests } from '../src/ui/notices';
import {
  batchChoice,
  buildFailures,
  cleanDroppedPath,
  lastBuiltFolder,
  logTail,
  progressLine,
  progressPercent,
  startingRecord,
  relinkedLines,
  unresolvedLines,
  kitNoteLines,
  buildSkips,
  type BuildProgress,
  defaultTarget,
} from '../src/features/packBuilder/model';
import { useBuildPolling } from '../src/features/packBuilder/useBuildPolling';
import type { Genre, KickStyle } from '../src/features/quickBuild/model';
import { fakeEngine, json, type Handler } from './fakeEngine';
import { sizedPictures, stubShellEvents } from './fakeBrowser';

const BASE = 'http://127.0.0.1:8001';

describe('cleaning a dropped or typed path', () => {
  it.each([
    ['/plain/path.png', '/plain/path.png'],
    ['  /padded/path.png \n', '/padded/path.png'],
    ['"/double/quoted.png"', '/double/quoted.png'],
    ["'/single/quoted.png'", '/single/quoted.png'],
    [`"' "/nested/quotes.png" '"`, '/nested/quotes.png'],
    ['"/unmatched/leading.png', '/unmatched/leading.png'],
    ["/unmatched/trailing.png'", '/unmatched/trailing.png'],
    [`"/mixed/ends.png'`, '/mixed/ends.png'],
    ['file:///home/me/My%20Covers/%C3%A9t%C3%A9.jpg', '/home/me/My Covers/été.jpg'],
    ["'file:///home/me/a%20b.png'", '/home/me/a b.png'],
    ['file:///broken/100%.png', '/broken/100%.png'],
    ['/home/me/My\\ Covers/big\\ one.png', '/home/me/My Covers/big one.png'],
    ['"', ''],
    ['', ''],
  ])('%j → %j', (raw, clean) => {
    expect(cleanDroppedPath(raw)).toBe(clean);
  });
});

describe('the destination offered first', () => {
  it.each([
    ['a kit made here, inside the expansions folder', '/h/Music/MPC/Expansions', '/h/Music/MPC/Expansions/Night Drive', '/h/Music/MPC/Expansions/Packaged Expansions'],
    ['the same with a trailing slash', '/h/Music/MPC/Expansions/', '/h/Music/MPC/Expansions/Night Drive/', '/h/Music/MPC/Expansions/Packaged Expansions'],
    ['a Windows kit', 'C:\\M\\Expansions', 'C:\\M\\Expansions\\Kit', 'C:\\M\\Expansions\\Packaged Expansions'],
    ['kits elsewhere', '/h/Music/MPC/Expansions', '/packs/Kits', '/h/Music/MPC/Expansions'],
    ['a folder whose name only starts like it', '/h/Exp', '/h/Expansions2/Kit', '/h/Exp'],
    ['no source yet', '/h/Exp', '', '/h/Exp'],
  ])('%s', (_what, root, source, want) => {
    expect(defaultTarget(root, source)).toBe(want);
  });
});

describe('progress and the log', () => {
  const record = (current: number, total: number) => ({ ...startingRecord(total), current_index: current });
  it.each([
    [0, 0, 0, '0 / 0 (0%)'],
    [0, 3, 0, '0 / 3 (0%)'],
    [1, 3, 33, '1 / 3 (33%)'],
    [2, 3, 67, '2 / 3 (67%)'],
    [3, 3, 100, '3 / 3 (100%)'],
    [1, 8, 13, '1 / 8 (13%)'],
  ])('kit %i of %i is %i%%', (current, total, percent, line) => {
    expect(progressPercent(record(current, total))).toBe(percent);
    expect(progressLine(record(current, total))).toBe(line);
  });

  it('keeps the last 15 lines of a longer log, all of a shorter one', () => {
    const lines = Array.from({ length: 20 }, (_, i) => `line ${i + 1}`);
    expect(logTail(lines)).toEqual(lines.slice(5));
    expect(logTail(lines.slice(0, 15))).toEqual(lines.slice(0, 15));
    expect(logTail(undefined)).toEqual([]);
  });

  it.each([
    ['no failure', { failed_count: 0, failed_kits: [] }, null],
    ['a record from before failures were told', {}, null],
    [
      'two failures of three kits',
      {
        total_kits: 3,
        failed_count: 2,
        failed_kits: [
          { name: 'Big', reason: '/k/Big/long.wav: No space left on device' },
          { name: 'Piped', reason: '/k/Piped/pipe.wav: not a regular file' },
        ],
      },
      {
        heading: '2 of 3 kits failed',
        lines: ['Big: /k/Big/long.wav: No space left on device', 'Piped: /k/Piped/pipe.wav: not a regular file'],
      },
    ],
    [
      'the one kit of a build, counted without its list',
      { total_kits: 1, failed_count: 1 },
      { heading: '1 of 1 kit failed', lines: [] },
    ],
  ])('failures: %s', (_what, fields, shown) => {
    expect(buildFailures({ ...startingRecord(0), ...fields })).toEqual(shown);
  });

  it('names each reference a kit kept pointing outside it', () => {
    const summary = { name: 'Foreign', programs: 1, samples: 1, midi: 0, renamed: 1, artwork_status: 'none' };
    expect(unresolvedLines(summary)).toEqual([]);
    expect(
      unresolvedLines({ ...summary, unresolved_references: [{ program: 'Kit-Drums-Foreign.xtd', reference: '/elsewhere/snare.wav' }] }),
    ).toEqual(['Kit-Drums-Foreign.xtd refers to /elsewhere/snare.wav, which is outside the kit and no readable sound (its pad is left empty)']);
  });

  it('says how each reference that plays a copied-in or other-case sound was answered', () => {
    const summary = { name: 'Case', programs: 1, samples: 1, midi: 0, renamed: 0, artwork_status: 'none' };
    expect(relinkedLines(summary)).toEqual([]);
    const relinked_references = [
      { program: 'P.xtd', reference: 'KICK.WAV', sample: 'P_[TrackData]/kick.wav', reason: 'the kit\'s sound of that name in another letter case' },
    ];
    expect(relinkedLines({ ...summary, relinked_references })).toEqual([
      "P.xtd names KICK.WAV; it plays P_[TrackData]/kick.wav, the kit's sound of that name in another letter case",
    ]);
    // A kit whose references were all answered has nothing missing.
    expect(kitNoteLines({ ...summary, relinked_references })).toEqual([]);
    // A name a card cannot hold is said with the name the expansion gives it.
    const card_renames = [{ from: 'Kicks/CON.wav', to: 'CON_.wav' }];
    expect(relinkedLines({ ...summary, card_renames })).toEqual([
      'Kicks/CON.wav is named CON_.wav: a memory card cannot hold its name',
    ]);
    expect(kitNoteLines({ ...summary, card_renames })).toEqual([]);
  });

  it('names everything a built kit lacks or holds on no pad, and every skipped kit', () => {
    const summary = { name: 'Big', programs: 1, samples: 130, midi: 0, renamed: 0, artwork_status: 'none' };
    expect(kitNoteLines(summary)).toEqual([]);
    expect(
      kitNoteLines({
        ...summary,
        unresolved_references: [{ program: 'P.xtd', reference: '/x/tom.wav' }],
        missing_samples: [{ program: 'P.xtd', reference: '002_snare.wav' }],
        left_out: [{ file: 'huge take.wav', reason: 'not audio' }],
        artwork_note: 'The custom picture /p.jpg was not used: the file does not exist.',
      }),
    ).toEqual([
      'P.xtd refers to /x/tom.wav, which is outside the kit and no readable sound (its pad is left empty)',
      'P.xtd names 002_snare.wav, which the kit does not have (its pad is left empty)',
      'huge take.wav: not audio',
      'The custom picture /p.jpg was not used: the file does not exist.',
    ]);
    expect(buildSkips(startingRecord(2))).toBeNull();
    expect(
      buildSkips({ ...startingRecord(0), total_kits: 17, skipped_count: 1, skipped_kits: [{ name: 'Taken', reason: 'already exists' }] }),
    ).toEqual({ heading: '1 of 17 kits skipped', lines: ['Taken: already exists'] });
  });

  it('the folder last produced is the last kit under the build target, never the target itself', () => {
    const done: BuildProgress = {
      ...startingRecord(2),
      is_running: false,
      target_folder: '/out/Expansions/',
      kit_summaries: [
        { name: 'Kit A', programs: 1, samples: 4, midi: 0, renamed: 0, artwork_status: 'custom' },
        { name: 'Kit B', display_name: 'Light', programs: 1, samples: 4, midi: 0, renamed: 0, artwork_status: 'custom' },
      ],
    };
    expect(lastBuiltFolder(done, '/typed')).toBe('/out/Expansions/Kit B');
    expect(lastBuiltFolder({ ...done, target_folder: null }, '/typed')).toBe('/typed/Kit B');
    expect(lastBuiltFolder({ ...done, kit_summaries: [] }, '/typed')).toBe('');
  });
});

const style = (id: string, sub: number, attack: number, saturation: string): KickStyle => ({
  id,
  name: id,
  description: '',
  sub_freq_hz: sub,
  attack_boost_db: attack,
  mud_cut_hz: 250,
  saturation_mode: saturation,
});
const genre = (id: string, kick_styles: KickStyle[]): Genre => ({
  id,
  name: id,
  badge: id,
  description: '',
  default_bpm: 100,
  visual_prompt: '',
  color_theme: [],
  kick_styles,
});
const CATALOGUE = [
  genre('afrobeat', [style('afro_a', 50, 3, 'clean'), style('afro_b', 45, 5, 'tape')]),
  genre('trap', [style('trap_a', 50, 6, 'tube'), style('trap_b', 42, 8, 'clip'), style('trap_c', 42, 8, 'clip')]),
  genre('boombap', [style('bb_a', 60, 4, 'tape'), style('bb_b', 55, 4, 'tube')]),
  genre('house_garage', [style('house_a', 48, 2, 'clean'), style('house_b', 48, 1, 'clean')]),
];

describe('batch choices on the engine catalogue', () => {
  it.each([
    // profile, anchor, genre sent, kick style sent
    ['trap', 'punchy', 'trap', 'trap_b'], // highest attack; the tie goes to the earlier
    ['trap', 'subheavy', 'trap', 'trap_b'], // lowest sub; the tie goes to the earlier
    ['trap', 'distorted', 'trap', 'trap_b'], // first clip
    ['trap', 'vintage', 'trap', 'trap_a'], // no tape: the first style
    ['drill', 'punchy', 'trap', 'trap_b'],
    ['boombap', 'distorted', 'boombap', 'bb_b'], // no clip: the first tube
    ['boombap', 'vintage', 'boombap', 'bb_a'],
    ['boombap', 'punchy', 'boombap', 'bb_a'], // equal attacks: the earlier
    ['house', 'subheavy', 'house_garage', 'house_a'],
    ['house', 'distorted', 'house_garage', 'house_a'], // neither clip nor tube
    ['afrobeat', 'vintage', 'afrobeat', 'afro_b'],
    ['afrobeat', 'subheavy', 'afrobeat', 'afro_b'],
    // a genre the catalogue lacks is sent as it is; its styles come from the
    // genre the engine will fall back to, the first
    ['rnb', 'punchy', 'rnb', 'afro_b'],
  ])('%s + %s → %s / %s', (profile, anchor, genreId, kickId) => {
    expect(batchChoice(CATALOGUE, profile, anchor)).toEqual({ genre_id: genreId, kick_style_id: kickId });
  });

  it('without a catalogue the anchor goes as it is', () => {
    expect(batchChoice([], 'drill', 'vintage')).toEqual({ genre_id: 'trap', kick_style_id: 'vintage' });
  });
});

// ---- the build followed --------------------------------------------------------

const running = (index: number, extra: Partial<BuildProgress> = {}): BuildProgress => ({
  ...startingRecord(2),
  current_kit: `Kit ${index}`,
  current_index: index,
  logs: [`[${index}/2] Processing kit: Kit ${index}`],
  ...extra,
});

describe('following a build', () => {
  beforeEach(() => vi.useFakeTimers());
  afterEach(() => vi.useRealTimers());

  const tick = () => act(() => vi.advanceTimersByTimeAsync(500));

  it('asks every 500 ms, one request at a time, and stops at the first record that is not running', async () => {
    const replies: ((r: BuildProgress) => void)[] = [];
    const engine = fakeEngine({
      '/api/builder/status': () => new Promise<Response>((done) => replies.push((r) => done(json(r)))),
    });
    const { result } = renderHook(() => useBuildPolling(BASE), { reactStrictMode: true });
    act(() => result.current.follow(startingRecord(2)));
    expect(result.current.progress?.current_kit).toBe('Starting...');

    await tick();
    await tick();
    await tick();
    // the first reply is still out: no second request
    expect(engine.calls).toHaveLength(1);
    await act(async () => replies[0](running(1)));
    expect(result.current.progress?.current_kit).toBe('Kit 1');

    await tick();
    expect(engine.calls).toHaveLength(2);
    await act(async () => replies[1]({ ...running(2), is_running: false, message: 'Successfully converted 2 kits' }));
    expect(result.current.polling).toBe(false);
    expect(result.current.progress?.message).toBe('Successfully converted 2 kits');

    await tick();
    await tick();
    expect(engine.calls).toHaveLength(2);
    expect(vi.getTimerCount()).toBe(0);
  });

  it('a failed poll is skipped and the next one asks again', async () => {
    let n = 0;
    fakeEngine({
      '/api/builder/status': () => {
        n += 1;
        if (n === 1) throw new TypeError('Failed to fetch');
        return json({ ...running(2), is_running: false });
      },
    });
    const { result } = renderHook(() => useBuildPolling(BASE));
    act(() => result.current.follow(startingRecord(2)));
    await tick();
    expect(result.current.polling).toBe(true);
    expect(result.current.progress?.current_kit).toBe('Starting...');
    await tick();
    expect(result.current.polling).toBe(false);
    expect(result.current.progress?.current_kit).toBe('Kit 2');
  });

  it('a reply still out when polling restarts is dropped, so an old record never replaces the new one', async () => {
    const replies: ((r: BuildProgress) => void)[] = [];
    fakeEngine({
      '/api/builder/status': () => new Promise<Response>((done) => replies.push((r) => done(json(r)))),
    });
    const { result } = renderHook(() => useBuildPolling(BASE), { reactStrictMode: true });
    act(() => result.current.follow(startingRecord(2)));
    await tick();
    act(() => result.current.follow(startingRecord(5)));
    await act(async () => replies[0]({ ...running(2), is_running: false, message: 'Build cancelled after converting 2 kits.' }));
    expect(result.current.progress).toEqual(startingRecord(5));
    expect(result.current.polling).toBe(true);
    await tick();
    expect(replies).toHaveLength(2);
  });

  it('stops when the view goes away', async () => {
    const engine = fakeEngine({ '/api/builder/status': () => json(running(1)) });
    const { result, unmount } = renderHook(() => useBuildPolling(BASE), { reactStrictMode: true });
    act(() => result.current.follow(startingRecord(2)));
    await tick();
    expect(engine.calls).toHaveLength(1);
    unmount();
    expect(vi.getTimerCount()).toBe(0);
    await tick();
    await tick();
    expect(engine.calls).toHaveLength(1);
  });
});

// ---- the view ------------------------------------------------------------------

type Page = typeof globalThis & { __TESSALOOP_DESKTOP__?: boolean; __TESSALOOP_SHELL__?: unknown };
function fakeShell() {
  const shell = stubShellEvents();
  return { count: shell.count, emit: (name: string, payload: unknown) => act(() => shell.fire(name, payload)) };
}

const { sizes, loads, FakeImage } = sizedPictures();

const KITS = [
  { name: 'Dusty Crates', path: '/kits/Dusty Crates', sample_count: 16, patch_count: 1, midi_count: 2 },
  { name: 'Night Drive', path: '/kits/Night Drive', sample_count: 12, patch_count: 2, midi_count: 0 },
  { name: 'Gold Tooth', path: '/kits/Gold Tooth', sample_count: 8, patch_count: 1, midi_count: 1 },
];

function studio(routes: Record<string, Handler>, props: { initialSourcePath?: string; strict?: boolean } = {}) {
  const engine = fakeEngine({
    '/api/default-output-dir': () => json({ path: '/home/me/Music/MPC Expansions' }),
    '/api/builder/themes': () => json([{ id: 'light', label: 'Light', keywords: [], names: [] }]),
    '/api/auto/image-models': () => json({ status: 'success', engines: { sd_webui_available: false, local_api_available: false } }),
    ...routes,
  });
  const view = (
    <>
      <PackBuilderView
        apiBaseUrl={BASE}
        initialSourcePath={props.initialSourcePath ?? ''}
        hasActiveKit={false}
        onReturnToKit={() => undefined}
      />
      <CoverCropPickerHost />
      <NoticeHost />
    </>
  );
  const rendered = render(props.strict ? <StrictMode>{view}</StrictMode> : view);
  return { engine, ...rendered };
}

beforeEach(() => {
  resetNoticeCenterForTests();
  vi.stubGlobal('Image', FakeImage);
});
afterEach(() => {
  vi.unstubAllGlobals();
  delete (globalThis as Page).__TESSALOOP_SHELL__;
});

const sourceField = () => screen.getByLabelText('Source Kits Folder (Contains 1 or more kits)');
const agree = async () => fireEvent.click(await screen.findByText('I understand, transfer kit'));

describe('scanning the source folder', () => {
  beforeEach(() => vi.useFakeTimers());
  afterEach(() => vi.useRealTimers());

  it('asks after a pause in typing, and a slower reply for an older text never replaces the newer one', async () => {
    const pending = new Map<string, (r: unknown) => void>();
    const { engine } = studio({
      '/api/builder/scan': ({ body }) =>
        new Promise<Response>((done) => pending.set((body as { source_path: string }).source_path, (r) => done(json(r)))),
    });
    for (const text of ['/k', '/ki', '/kits']) fireEvent.change(sourceField(), { target: { value: text } });
    await act(() => vi.advanceTimersByTimeAsync(299));
    expect(engine.bodies('/api/builder/scan')).toEqual([]);
    await act(() => vi.advanceTimersByTimeAsync(1));
    expect(engine.bodies('/api/builder/scan')).toEqual([{ source_path: '/kits' }]);
    expect(screen.getByText('Scanning...')).toBeInTheDocument();

    fireEvent.change(sourceField(), { target: { value: '/kits/one' } });
    await act(() => vi.advanceTimersByTimeAsync(300));
    await act(async () => pending.get('/kits/one')!({ status: 'success', kits: KITS.slice(0, 1), total: 1, bundle_artwork: null }));
    await act(async () => pending.get('/kits')!({ status: 'success', kits: KITS, total: 3, bundle_artwork: 'cover.jpg' }));
    expect(screen.getByText('1 kit detected')).toBeInTheDocument();
    expect(screen.getAllByTestId('kit-row')).toHaveLength(1);
    expect(screen.queryByText(/Bundle Artwork Found/)).toBeNull();
    expect(screen.queryByText('Scanning...')).toBeNull();
  });

  it('shows the kits found; a failed scan clears them; an emptied field asks nothing', async () => {
    let answer: unknown = { status: 'success', kits: KITS, total: 3, bundle_artwork: 'cover.jpg' };
    const { engine } = studio({ '/api/builder/scan': () => json(answer) });
    fireEvent.change(sourceField(), { target: { value: '/kits' } });
    await act(() => vi.advanceTimersByTimeAsync(300));
    expect(screen.getByText('3 kits detected')).toBeInTheDocument();
    expect(screen.getByText('Detected Kits (3)')).toBeInTheDocument();
    const rows = screen.getAllByTestId('kit-row');
    expect(within(rows[0]).getByText('16 samples · 1 programs · 2 MIDI')).toBeInTheDocument();
    expect(within(rows[2]).getByText('Kit #3')).toBeInTheDocument();
    expect(screen.getByText('Bundle Artwork Found: cover.jpg (will be inherited by packs lacking covers)')).toBeInTheDocument();

    answer = { status: 'error', message: 'Source path is not a valid folder' };
    fireEvent.change(sourceField(), { target: { value: '/nowhere' } });
    await act(() => vi.advanceTimersByTimeAsync(300));
    expect(screen.getByText('No source folder scanned yet.')).toBeInTheDocument();

    fireEvent.change(sourceField(), { target: { value: '   ' } });
    await act(() => vi.advanceTimersByTimeAsync(1000));
    expect(engine.bodies('/api/builder/scan')).toHaveLength(2);
  });

  it('a folder handed over by another view is scanned at once', async () => {
    const { engine } = studio(
      { '/api/builder/scan': () => json({ status: 'success', kits: KITS, total: 3, bundle_artwork: null }) },
      { initialSourcePath: '/out/Night Drive' },
    );
    await act(() => vi.advanceTimersByTimeAsync(0));
    expect(sourceField()).toHaveValue('/out/Night Drive');
    expect(engine.bodies('/api/builder/scan')).toEqual([{ source_path: '/out/Night Drive' }]);
    expect(screen.getByText('3 kits detected')).toBeInTheDocument();
  });
});

describe('converting the folder', () => {
  it('sends the options after the write confirmation, follows the build and reveals its folder', async () => {
    // what the engine's build record says; the test moves it on once it has
    // seen each stage, so a poll never overtakes the check of the one before
    let record: BuildProgress = startingRecord(3);
    const finished = {
      ...running(3),
      is_running: false,
      total_kits: 3,
      message: 'Successfully converted 3 kits into official MPC Expansions in /home/me/Music/MPC Expansions',
      target_folder: '/home/me/Music/MPC Expansions',
      logs: Array.from({ length: 20 }, (_, i) => `log ${i + 1}`).concat('All expansion conversions completed successfully!'),
      kit_summaries: [
        { name: 'Dusty Crates', display_name: null, programs: 1, samples: 16, midi: 2, renamed: 3, artwork_status: 'custom' },
      ],
    };
    const { engine } = studio({
      '/api/builder/scan': () => json({ status: 'success', kits: KITS, total: 3, bundle_artwork: null }),
      '/api/builder/start': () => json({ status: 'started' }),
      '/api/builder/status': () => json(record),
      '/api/builder/reveal': () => json({ status: 'success' }),
      '/api/mpc-310/detect-removable-drives': () =>
        json({ status: 'success', drives: [{ name: 'CARD', mount_path: '/media/u/CARD', free_formatted: '3.0 GB' }] }),
      '/api/mpc-310/sync-to-drive': () => json({ status: 'success', message: 'done', synced_path: '/media/u/CARD/x' }),
    });
    await waitFor(() => expect(screen.getByLabelText('Destination Expansions Folder')).toHaveValue('/home/me/Music/MPC Expansions'));
    const convert = screen.getByText('Convert All Kits to Official MPC Expansions');
    expect(convert).toBeDisabled();
    fireEvent.change(sourceField(), { target: { value: '/kits' } });
    await screen.findByText('3 kits detected');
    fireEvent.click(screen.getByLabelText('Overwrite existing expansion folders in destination'));
    fireEvent.click(screen.getByLabelText('Themed Expansion Names by Meaning'));
    fireEvent.change(await screen.findByLabelText('Choose Theme...'), { target: { value: 'Light' } });
    expect(screen.getByLabelText('Theme keyword or select from presets:')).toHaveValue('Light');
    fireEvent.click(convert);
    await agree();
    await screen.findByText('Kit: Starting...');
    expect(screen.getByText('0 / 3 (0%)')).toBeInTheDocument();
    expect(screen.getByText('Converting Expansions...')).toBeDisabled();
    expect(engine.bodies('/api/builder/start')[0]).toEqual({
      source: '/kits',
      target: '/home/me/Music/MPC Expansions',
      manufacturer: 'Custom',
      overwrite: false,
      browser_naming: true,
      themed_naming: true,
      theme: 'Light',
      artwork_prompts: false,
      pack_type: 'all',
      artwork_choice: 'custom',
    });

    record = running(1, { total_kits: 3 });
    await screen.findByText('Kit: Kit 1');
    fireEvent.click(screen.getByText('Cancel Build'));
    await waitFor(() =>
      expect(engine.calls.filter((c) => c.path === '/api/builder/cancel')).toMatchObject([{ method: 'POST', body: undefined }]),
    );
    record = finished;
    await screen.findByTestId('build-message');
    expect(screen.queryByText('Cancel Build')).toBeNull();
    const log = screen.getByTestId('build-log');
    expect(within(log).getAllByRole('listitem')).toHaveLength(15);
    expect(log).toHaveTextContent('› All expansion conversions completed successfully!');
    expect(log).not.toHaveTextContent('log 6 ');
    expect(screen.getByText('16 samples · 1 progs · Cover: custom')).toBeInTheDocument();
    expect(screen.getByText('+3 renamed')).toBeInTheDocument();

    fireEvent.click(screen.getByText('Show in Folder'));
    await waitFor(() => expect(engine.bodies('/api/builder/reveal')).toEqual([{ target_path: '/home/me/Music/MPC Expansions' }]));
    // the drive copy takes the expansion just built, not the whole library;
    // the button opens once the engine has listed the card
    const sync = () => screen.getByRole('button', { name: '1-Click Standalone Sync' });
    await waitFor(() => expect(sync()).toBeEnabled());
    fireEvent.click(sync());
    fireEvent.click(await screen.findByRole('checkbox', { name: /I have verified my backups/ }));
    fireEvent.click(screen.getByRole('button', { name: 'Proceed with transfer' }));
    await waitFor(() =>
      expect(engine.bodies('/api/mpc-310/sync-to-drive')[0]).toMatchObject({
        kit_folder: '/home/me/Music/MPC Expansions/Dusty Crates',
        drive_mount: '/media/u/CARD',
      }),
    );
  });

  it('a refused confirmation sends nothing; an engine record with an error shows it and ends the build', async () => {
    const { engine } = studio({
      '/api/builder/start': () => json({ status: 'started' }),
      '/api/builder/status': () =>
        json({ ...startingRecord(0), is_running: false, error: 'Source kits folder does not exist.', current_kit: '' }),
    });
    fireEvent.change(sourceField(), { target: { value: '/gone' } });
    await waitFor(() => expect(screen.getByText('Convert All Kits to Official MPC Expansions')).toBeEnabled());
    fireEvent.click(screen.getByText('Convert All Kits to Official MPC Expansions'));
    fireEvent.click(await screen.findByText('Cancel'));
    await new Promise((r) => setTimeout(r, 20));
    expect(engine.bodies('/api/builder/start')).toHaveLength(0);

    fireEvent.click(screen.getByText('Convert All Kits to Official MPC Expansions'));
    await agree();
    expect(await screen.findByRole('alert')).toHaveTextContent('Source kits folder does not exist.');
    expect(screen.getByText('Status')).toBeInTheDocument();
    expect(screen.getByText('0 / 0 (0%)')).toBeInTheDocument();
    expect(screen.getByText('Convert All Kits to Official MPC Expansions')).toBeEnabled();
  });
});

describe('a build with failed kits', () => {
  it('lists every failed kit beside the closing message, however long the log', async () => {
    const failed = {
      ...startingRecord(3),
      is_running: false,
      current_kit: 'Small',
      current_index: 3,
      built_count: 1,
      failed_count: 2,
      failed_kits: [
        { name: 'Large', reason: '/k/Large/long.wav: No space left on device' },
        { name: 'Piped', reason: '/k/Piped/pipe.wav: not a regular file' },
      ],
      message: 'Converted 1 of 3 kits into official MPC Expansions in /out. 2 of 3 kits failed: Large, Piped.',
      logs: ['Error copying Large: /k/Large/long.wav: No space left on device'].concat(
        Array.from({ length: 30 }, (_, i) => `later ${i + 1}`),
      ),
      kit_summaries: [
        {
          name: 'Small',
          programs: 1,
          samples: 2,
          midi: 0,
          renamed: 0,
          artwork_status: 'none',
          unresolved_references: [{ program: 'Small.xtd', reference: 'C:/elsewhere/snare.wav' }],
        },
      ],
    };
    studio({
      '/api/builder/scan': () => json({ status: 'success', kits: KITS, total: 3, bundle_artwork: null }),
      '/api/builder/start': () => json({ status: 'started' }),
      '/api/builder/status': () => json(failed),
    });
    // Convert opens once the engine has named the destination
    await waitFor(() => expect(screen.getByLabelText('Destination Expansions Folder')).toHaveValue('/home/me/Music/MPC Expansions'));
    fireEvent.change(sourceField(), { target: { value: '/kits' } });
    await screen.findByText('3 kits detected');
    fireEvent.click(screen.getByText('Convert All Kits to Official MPC Expansions'));
    await agree();
    const failures = await screen.findByTestId('build-failures');
    expect(failures).toHaveTextContent('2 of 3 kits failed');
    expect(within(failures).getAllByRole('listitem').map((li) => li.textContent)).toEqual([
      'Large: /k/Large/long.wav: No space left on device',
      'Piped: /k/Piped/pipe.wav: not a regular file',
    ]);
    expect(screen.getByTestId('build-log')).not.toHaveTextContent('Error copying Large');
    expect(screen.getByTestId('build-message')).toHaveTextContent('2 of 3 kits failed: Large, Piped.');
    expect(screen.getByTestId('kit-summary')).toHaveTextContent(
      'Small.xtd refers to C:/elsewhere/snare.wav, which is outside the kit and no readable sound (its pad is left empty)',
    );
  });
});

describe('the batch pack', () => {
  const CATALOGUE_REPLY = () => json({ status: 'success', genres: CATALOGUE });

  it('a title of blanks keeps the button disabled', async () => {
    studio({});
    fireEvent.click(screen.getByRole('tab', { name: '⚡ Multi-Kit Batch Producer (4 / 8 / 16 Kits)' }));
    const produce = screen.getByText('⚡ Batch Produce 4-Kit Expansion Pack');
    expect(produce).toBeEnabled();
    fireEvent.change(screen.getByLabelText('Expansion Pack Title'), { target: { value: '   ' } });
    expect(produce).toBeDisabled();
  });

  it('produces the pack under the title with the mapped style, and names its folder', async () => {
    const { engine } = studio({
      '/api/auto/genres': CATALOGUE_REPLY,
      '/api/auto/batch-produce-pack': ({ body }) =>
        json({
          status: 'success',
          pack_name: (body as { pack_name: string }).pack_name,
          pack_folder: '/out/Midnight_Drill',
          kit_count: 8,
          kits: [],
        }),
    });
    await waitFor(() => expect(screen.getByLabelText('Destination Expansions Folder')).toHaveValue('/home/me/Music/MPC Expansions'));
    fireEvent.click(screen.getByRole('tab', { name: '⚡ Multi-Kit Batch Producer (4 / 8 / 16 Kits)' }));
    fireEvent.change(screen.getByLabelText('Expansion Pack Title'), { target: { value: ' Midnight Drill ' } });
    fireEvent.click(screen.getByRole('radio', { name: /8 Kits/ }));
    fireEvent.change(screen.getByLabelText('Pack Musical Profile'), { target: { value: 'drill' } });
    fireEvent.change(screen.getByLabelText('Kick & Sub Low-End Anchor'), { target: { value: 'distorted' } });
    fireEvent.click(screen.getByText('⚡ Batch Produce 8-Kit Expansion Pack'));
    await agree();
    await screen.findByText("✓ Successfully produced 8 kits under 'Midnight Drill'!");
    expect(screen.getByText('Folder: /out/Midnight_Drill')).toBeInTheDocument();
    expect(engine.bodies('/api/auto/batch-produce-pack')[0]).toEqual({
      pack_name: 'Midnight Drill',
      genre_id: 'trap',
      kick_style_id: 'trap_b',
      kit_count: 8,
      output_dir: '/home/me/Music/MPC Expansions',
      strict_mono_sub: true,
      artwork_choice: 'custom',
    });
  });

  it("names the pack's cover, or says why it has none", async () => {
    const note = 'No picture was chosen for the cover. The pack has no cover, and its Expansion.xml names none.';
    let reply: Record<string, unknown> = { artwork_path: '', artwork_note: note };
    studio({
      '/api/auto/genres': CATALOGUE_REPLY,
      '/api/auto/batch-produce-pack': () =>
        json({ status: 'success', pack_name: 'P', pack_folder: '/out/P', kit_count: 4, kits: [], ...reply }),
    });
    fireEvent.click(screen.getByRole('tab', { name: '⚡ Multi-Kit Batch Producer (4 / 8 / 16 Kits)' }));
    fireEvent.click(screen.getByText('⚡ Batch Produce 4-Kit Expansion Pack'));
    await agree();
    expect(await screen.findByText(`⚠ ${note}`)).toBeInTheDocument();
    expect(screen.queryByText(/^Cover: /)).toBeNull();

    reply = { artwork_path: '/out/P/com.tessaloop.ai.p.jpg', artwork_note: '' };
    fireEvent.click(screen.getByText('⚡ Batch Produce 4-Kit Expansion Pack'));
    await agree();
    expect(await screen.findByText('Cover: /out/P/com.tessaloop.ai.p.jpg')).toBeInTheDocument();
    expect(screen.queryByText(/^⚠/)).toBeNull();
  });

  it('without a destination it asks about the default folder and sends none; a refusal is reported', async () => {
    const { engine } = studio({
      '/api/default-output-dir': () => json({}),
      '/api/auto/genres': CATALOGUE_REPLY,
      '/api/auto/batch-produce-pack': () =>
        json({ status: 'error', message: 'Sound database is empty. Please add or scan sample directories first in Library tab.' }),
    });
    fireEvent.click(screen.getByRole('tab', { name: '⚡ Multi-Kit Batch Producer (4 / 8 / 16 Kits)' }));
    fireEvent.click(screen.getByText('⚡ Batch Produce 4-Kit Expansion Pack'));
    expect(await screen.findByText('Writing kit data to the default expansions folder (Music / MPC / Expansions)')).toBeInTheDocument();
    await agree();
    await screen.findByText(
      'Batch production error: Sound database is empty. Please add or scan sample directories first in Library tab.',
    );
    expect(engine.bodies('/api/auto/batch-produce-pack')[0]).not.toHaveProperty('output_dir');
  });
});

describe('the cover card', () => {
  it('says what the build gets without a picture: with "Use My Own Image" no cover is drawn', () => {
    studio({});
    const outcome = screen.getByTestId('cover-outcome');
    expect(outcome).toHaveTextContent('No picture chosen: each kit gets a picture found in it or beside it, else no cover');
    fireEvent.click(screen.getByRole('tab', { name: '⚡ Multi-Kit Batch Producer (4 / 8 / 16 Kits)' }));
    expect(outcome).toHaveTextContent('No picture chosen: the pack gets no cover');
    fireEvent.click(screen.getByText('Procedural Default'));
    expect(outcome).toHaveTextContent('Procedural / Auto Fallback');
  });

  const applied = (body: unknown) =>
    json({ status: 'success', artwork_path: `/cache/cover_${(body as { crop?: unknown }).crop ? 'crop' : 'centre'}.jpg` });

  it('a wide picture opens the picker and sends the square; a folder sends no crop; a cancel leaves the cover', async () => {
    sizes['/art/wide.png'] = [1200, 800];
    const { engine } = studio({ '/api/builder/apply-artwork': ({ body }) => applied(body) });
    const field = screen.getByLabelText('Artwork file path');
    fireEvent.change(field, { target: { value: '"/art/wide.png"' } });
    expect(field).toHaveValue('/art/wide.png');
    fireEvent.blur(field);
    await screen.findByRole('dialog', { name: 'Choose the square for your cover' });
    fireEvent.click(screen.getByText('Use this crop'));
    await screen.findByText("✓ Artwork loaded: 'wide.png' cropped to your square & resized to 1000×1000 JPEG (MPC OS standard)");
    expect(engine.bodies('/api/builder/apply-artwork')[0]).toEqual({
      image_path: '/art/wide.png',
      crop: { x: 200, y: 0, size: 800 },
    });
    expect(screen.getByAltText('Expansion Package Cover').getAttribute('src')).toContain(
      `filepath=${encodeURIComponent('/cache/cover_crop.jpg')}&t=`,
    );
    // leaving the field again has nothing new to apply
    fireEvent.blur(field);
    expect(engine.bodies('/api/builder/apply-artwork')).toHaveLength(1);

    fireEvent.change(field, { target: { value: 'file:///art/My%20Pack' } });
    fireEvent.keyDown(field, { key: 'Enter' });
    await screen.findByText("✓ Artwork loaded: 'My Pack' cropped & resized to 1000×1000 JPEG (MPC OS standard)");
    expect(engine.bodies('/api/builder/apply-artwork')[1]).toEqual({ image_path: '/art/My Pack' });

    // Enter opens the picker, whose focus leaves the field: one request only
    loads.length = 0;
    fireEvent.change(field, { target: { value: '/art/wide.png' } });
    fireEvent.keyDown(field, { key: 'Enter' });
    fireEvent.blur(field);
    fireEvent.click(await screen.findByText('Cancel'));
    expect(loads).toEqual(['/art/wide.png']);
    await screen.findByText('Artwork unchanged.');
    expect(engine.bodies('/api/builder/apply-artwork')).toHaveLength(2);
  });

  it('a dropped file without a path is uploaded with its square; an engine refusal is shown', async () => {
    vi.stubGlobal('URL', Object.assign(URL, { createObjectURL: () => 'blob:wide', revokeObjectURL: () => undefined }));
    sizes['blob:wide'] = [1200, 800];
    let refuse = false;
    const { engine } = studio({
      '/api/builder/upload-artwork': () =>
        json(refuse ? { status: 'error', message: 'Failed to decode dropped image: bad' } : { status: 'success', artwork_path: '/cache/up.jpg' }),
    });
    const file = new File([new Uint8Array([1, 2, 3])], 'wide.png', { type: 'image/png' });
    fireEvent.drop(screen.getByTestId('artwork-drop-box'), { dataTransfer: { files: [file] } });
    await screen.findByRole('dialog', { name: 'Choose the square for your cover' });
    fireEvent.click(screen.getByText('Use this crop'));
    await screen.findByText("✓ Dropped 'wide.png': cropped to your square & resized to 1000×1000 JPEG (MPC OS standard)");
    const upload = engine.calls.find((c) => c.path === '/api/builder/upload-artwork')!;
    expect(upload.url.search).toBe('?x=200&y=0&size=800');
    expect(screen.getByText('✓ Custom Artwork Ready')).toBeInTheDocument();

    refuse = true;
    fireEvent.drop(screen.getByTestId('cover-preview'), { dataTransfer: { files: [file] } });
    fireEvent.click(await screen.findByText('Use this crop'));
    await screen.findByText('Failed to decode dropped image: bad');
    expect(engine.calls.filter((c) => c.path === '/api/builder/upload-artwork')).toHaveLength(2);
  });

  it('a picture dropped on the window becomes the cover; while another view is shown it is taken centred', async () => {
    const shell = fakeShell();
    sizes['/art/wide.jpg'] = [1200, 800];
    const { engine, container } = studio({ '/api/builder/apply-artwork': ({ body }) => applied(body) });
    await waitFor(() => expect(shell.count('shell://drag-drop')).toBe(1));
    fireEvent.click(screen.getByText('Generate with AI Prompt'));
    shell.emit('shell://drag-drop', { paths: ['/art/notes.txt'] });
    expect(screen.getByText('Generate with AI Prompt')).toHaveAttribute('aria-pressed', 'true');
    shell.emit('shell://drag-drop', { paths: ['/loops/beat.wav', '/art/wide.jpg'] });
    fireEvent.click(await screen.findByText('Use this crop'));
    await waitFor(() =>
      expect(engine.bodies('/api/builder/apply-artwork')).toEqual([{ image_path: '/art/wide.jpg', crop: { x: 200, y: 0, size: 800 } }]),
    );
    expect(screen.getByText('Use My Own Image (Do Not Generate)')).toHaveAttribute('aria-pressed', 'true');

    (container.firstElementChild as HTMLElement).hidden = true;
    fireEvent.click(screen.getByText('Procedural Default'));
    shell.emit('shell://drag-drop', ['/art/wide.jpg']);
    await waitFor(() => expect(engine.bodies('/api/builder/apply-artwork')).toHaveLength(2));
    expect(engine.bodies('/api/builder/apply-artwork')[1]).toEqual({ image_path: '/art/wide.jpg' });
    expect(screen.queryByRole('dialog', { name: 'Choose the square for your cover' })).toBeNull();
    expect(screen.getByText('Use My Own Image (Do Not Generate)')).toHaveAttribute('aria-pressed', 'true');
  });

  it('registers one listener of each under strict mode and leaves none behind', async () => {
    const shell = fakeShell();
    const events = ['shell://drag-enter', 'shell://drag-leave', 'shell://drag-drop'];
    const { unmount } = studio({}, { strict: true });
    await waitFor(() => expect(events.map(shell.count)).toEqual([1, 1, 1]));
    await new Promise((r) => setTimeout(r, 20));
    expect(events.map(shell.count)).toEqual([1, 1, 1]);
    shell.emit('shell://drag-enter', null);
    expect(screen.getByText('Drop Image to Set Expansion Cover')).toBeInTheDocument();
    shell.emit('shell://drag-leave', null);
    expect(screen.queryByText('Drop Image to Set Expansion Cover')).toBeNull();
    unmount();
    expect(events.map(shell.count)).toEqual([0, 0, 0]);
  });

  it('generates from a prompt, names the engine used, and offers the built-in renderer after a failure', async () => {
    let fail = true;
    const { engine } = studio({
      '/api/auto/image-models': () =>
        json({
          status: 'success',
          engines: { sd_webui_available: true, sd_models: ['a.safetensors', 'b.ckpt'], current_sd_model: 'b.ckpt' },
        }),
      '/api/builder/generate-artwork': ({ body }) => {
        const engineName = (body as { engine: string }).engine;
        if (fail && engineName === 'sd_webui') return json({ status: 'error', message: 'WebUI timed out', can_fallback_procedural: true });
        return json({ status: 'success', artwork_path: '/cache/gen.jpg', engine: engineName === 'sd_webui' ? 'sd_webui' : 'procedural' });
      },
    });
    fireEvent.click(screen.getByText('Generate with AI Prompt'));
    await waitFor(() => expect(screen.getByLabelText('Image Generator Engine')).toHaveValue('sd_webui'));
    expect(screen.getByLabelText('Active Checkpoint Model')).toHaveValue('b.ckpt');
    fireEvent.click(screen.getByText('✨ Generate Cover Art from Prompt'));
    await screen.findByText('WebUI timed out');
    expect(engine.bodies('/api/builder/generate-artwork')[0]).toEqual({
      engine: 'sd_webui',
      prompt: 'MPC Expansion drum collection album cover, high resolution graphic art',
      negative_prompt: 'blurry, low quality, distorted, signature, watermark',
      model_name: 'b.ckpt',
    });
    fireEvent.click(screen.getByText('Generate with Studio Graphic Engine'));
    await screen.findByText('✓ Cover art generated and auto-resized to 1000×1000 square JPEG using Studio Prompt-Reactive Engine!');
    expect(engine.bodies('/api/builder/generate-artwork')[1]).toMatchObject({ engine: 'procedural' });

    fail = false;
    fireEvent.click(screen.getByText('⚡ Cyberpunk Neon'));
    fireEvent.click(screen.getByText('✨ Generate Cover Art from Prompt'));
    await screen.findByText('✓ Cover art generated and auto-resized to 1000×1000 square JPEG using sd_webui!');
    expect(engine.bodies('/api/builder/generate-artwork')[2].prompt).toMatch(/^Futuristic cyberpunk/);
  });

  it('the procedural preview in batch mode carries the pack; clearing leaves the fallback', async () => {
    const { engine } = studio({
      '/api/builder/generate-artwork': () => json({ status: 'success', artwork_path: '/cache/proc.jpg', engine: 'procedural' }),
    });
    fireEvent.click(screen.getByRole('tab', { name: '⚡ Multi-Kit Batch Producer (4 / 8 / 16 Kits)' }));
    fireEvent.click(screen.getByText('Procedural Default'));
    fireEvent.click(screen.getByText('Preview Procedural Cover'));
    await screen.findByText('✓ Procedural cover rendered and ready!');
    expect(engine.bodies('/api/builder/generate-artwork')[0]).toEqual({
      engine: 'procedural',
      prompt: '',
      package_name: 'Tovrim Legends',
      genre_id: 'trap',
    });
    expect(screen.getByText('TRAP')).toBeInTheDocument();
    fireEvent.click(screen.getByText('Clear'));
    expect(screen.getByText('Custom artwork cleared. Will use procedural default.')).toBeInTheDocument();
    expect(screen.getByText('Procedural / Auto Fallback')).toBeInTheDocument();
  });
});
