import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';
import { act, fireEvent, render, screen, waitFor, within } from '@testing-library/react';
import { GenerationWizard } from '../src/features/generate/GenerationWizard';
import { audioPreviewEngine } from '../src/padEngine';
import { fakeEngine, json, type Handler } from './fakeEngine';
import { subscribeNotices, type ConfirmRequest } from '../src/ui/notices';

function answerFirstConfirmation(yes: boolean) {
  let first: ConfirmRequest | undefined;
  subscribeNotices((_n, queue) => {
    first ??= queue[0];
  })();
  expect(first?.message).toBe('Start another kit direction? Your current kit stays saved in session history.');
  first!.answer(yes);
}

const KEY = 'mpc_active_kit_session';
const BASE = 'http://127.0.0.1:8001';

const sample = (i: number, category = 'Kick', extra: Record<string, unknown> = {}): Record<string, unknown> => ({
  filepath: `/lib/${category.toLowerCase()}_${i}.wav`,
  filename: `${category.toLowerCase()}_${i}.wav`,
  category_heuristic: category,
  perc_type: '',
  duration: 0.4,
  sample_rate: 44100,
  channels: 2,
  bit_depth: 16,
  bpm: 0,
  note: 'C',
  brightness: 1000,
  peak_db: -1,
  rms_db: -12,
  rating: 0,
  ...extra,
});
const CATS = ['Kick', 'Snare', 'Clap', 'Bass', 'Hihat', 'Hihat', 'Percussion', 'Percussion', 'Percussion', 'Percussion', 'Cymbal', 'Cymbal', 'Vocal', 'Synth', 'Synth', 'FX'];
const pads = () => CATS.map((c, i) => sample(i, c, { pad_index: i }));
const zones = () =>
  pads().flatMap((p, i) =>
    [0, 1, 2, 3].map((q) => ({ ...p, filepath: `/lib/zone_${i}_${q}.wav`, filename: `zone_${i}_${q}.wav`, quadrant_index: q,
      quadrant_code: ['LL', 'LR', 'UL', 'UR'][q], quadrant_role: ['Body / Fundamental', 'Open / Sizzle', 'Muted / Ghost', 'Accent / Rim'][q] })),
  );

const generated = (extra: Record<string, unknown> = {}) => ({
  status: 'complete',
  kit_name: 'Dusty Pocket',
  kit_id: 12,
  output_dir: '/music/Dusty Pocket',
  selected_samples: pads(),
  quadrant_samples: [],
  kit_mode: 'standard_16',
  target_os: '3.10',
  curation_mode: 'short_one_shots',
  max_duration_sec: 2,
  curation_report: {
    curation_mode: 'short_one_shots',
    max_duration_sec: 2,
    auto_truncated_count: 1,
    role_clashes_resolved: 2,
    harmonic_clashes_resolved: 0,
    sub_collisions_resolved: 1,
    intra_pad_clashes_resolved: 0,
    duplicate_pads_resolved: 0,
    actions: ['Pad 4: Decoupled sub-bass collision with Pad 1 Kick (\'a\' -> \'b\')'],
    curated_by_agent: true,
  },
  quality_report: {
    tonal_root_note: 'C',
    tonal_total: 5,
    tonal_compatibility_ratio: 0.92,
    tonal_clashes: [],
    category_counts: { Kick: 1, Snare: 1 },
    missing_core_categories: [],
    kick_808_decoupled: true,
    passes_strict_mode: true,
  },
  articulations_enabled: true,
  ...extra,
});

function props(extra: Record<string, unknown> = {}) {
  return {
    initialVibe: 'Dusty boom bap',
    llmUrl: 'http://localhost:11434/v1',
    modelName: 'llama3:latest',
    apiBaseUrl: BASE,
    externalPolishedKit: null,
    activeKitData: null,
    onKitChanged: vi.fn(),
    onHandoffToEnhancer: vi.fn(),
    onHandoffToBuilder: vi.fn(),
    ...extra,
  };
}

function engine(routes: Record<string, Handler> = {}, stats = { total_sounds: 0, fresh_count: 0 }) {
  return fakeEngine({
    '/api/library/stats': () => json(stats),
    '/api/default-output-dir': () => json({ path: '/music' }),
    '/api/pad-presets': () => json({ status: 'error' }),
    ...routes,
  });
}

let hits: Array<[string, Record<string, number>, Record<string, number>, unknown, unknown]>;
beforeEach(() => {
  hits = [];
  vi.spyOn(audioPreviewEngine, 'hit').mockImplementation(async (path, params, profile, key, allow) => {
    hits.push([path, params as unknown as Record<string, number>, profile as unknown as Record<string, number>, key, allow]);
  });
  vi.spyOn(audioPreviewEngine, 'press').mockImplementation(async () => undefined);
  vi.spyOn(audioPreviewEngine, 'preload').mockImplementation(() => undefined);
  vi.spyOn(audioPreviewEngine, 'load').mockImplementation(async () => null);
  audioPreviewEngine.setArticulationsEnabled(true);
});

afterEach(() => {
  vi.useRealTimers();
});

const storeKit = (kit: Record<string, unknown>) => sessionStorage.setItem(KEY, JSON.stringify(kit));

describe('steps 1 and 2', () => {
  it('a library with sounds opens in library mode and generates from it', async () => {
    const e = engine(
      {
        '/api/library/samples': () => json({ status: 'success', samples: [sample(1, 'Bass'), sample(2, 'Kick'), sample(1, 'Bass')] }),
        'POST /api/generate': () => json(generated()),
      },
      { total_sounds: 1204, fresh_count: 37 },
    );
    const p = props();
    render(<GenerationWizard {...p} />);
    await screen.findByText('1,204 sounds indexed ·');
    expect(screen.getByRole('button', { name: 'Library Selected ✓' })).toBeInTheDocument();
    expect(screen.getByText(/Fresh pool is low/)).toBeInTheDocument();
    fireEvent.click(screen.getByRole('button', { name: 'Continue with Library' }));
    await screen.findByText('Library Mode Active');
    expect(screen.getByText('ON — 37 fresh sounds')).toBeInTheDocument();
    // the same bass twice is listed once among the baseline choices
    expect(screen.getAllByText('bass_1.wav')).toHaveLength(1);
    // no model is connected: the button and the texts say the rules choose
    expect(screen.getByRole('button', { name: 'Construct Kit by Rule' })).toBeInTheDocument();
    expect(screen.queryByText(/The AI will/)).toBeNull();
    fireEvent.click(screen.getByRole('button', { name: /Construct Kit/ }));
    await screen.findByTestId('kit-view');
    const [body] = e.bodies('/api/generate');
    expect(body).toMatchObject({ folder_paths: [], use_library: true, vibe: 'Dusty boom bap', output_dir: '/music', pad_preset_id: 'mpc-standard' });
    expect(body).not.toHaveProperty('pre_scanned_samples');
    expect(screen.getByTestId('kit-name')).toHaveTextContent('Dusty Pocket');
    // the kit is stored and reported by an effect, which may run after the
    // render that shows it
    await waitFor(() => expect(p.onKitChanged).toHaveBeenLastCalledWith(expect.objectContaining({ kitName: 'Dusty Pocket', kitDir: '/music/Dusty Pocket' })));
    expect(JSON.parse(sessionStorage.getItem(KEY)!)).toMatchObject({ kit_name: 'Dusty Pocket', step: 3, vibe: 'Dusty boom bap' });
  });

  it('an empty library opens in folder mode; a missing folder is counted and warned about', async () => {
    const shared = sample(1, 'Snare');
    const e = engine({
      'POST /api/scan': ({ body }) => {
        const folder = (body as { folder_path: string }).folder_path;
        if (folder === '/gone') return json({ status: 'error', detail: 'Path does not exist' });
        return json({ status: 'success', samples: folder === '/a' ? [shared, sample(2, 'Bass')] : [shared] });
      },
      'POST /api/generate': () => json(generated()),
    });
    render(<GenerationWizard {...props()} />);
    await screen.findByText('No sounds in library yet. Add folders below or via the Library tab.');
    expect(screen.queryByRole('button', { name: 'Use Library' })).toBeNull();
    const input = screen.getByLabelText('Folder path');
    for (const f of ['/a', '/gone', '/b', '/a']) {
      fireEvent.change(input, { target: { value: ` ${f} ` } });
      fireEvent.keyDown(input, { key: 'Enter' });
    }
    expect(screen.getAllByRole('button', { name: /^Remove / })).toHaveLength(3);
    fireEvent.click(screen.getByRole('button', { name: 'Scan Folder & Continue' }));
    await screen.findByText('Scan Summary');
    const summary = screen.getByTestId('scan-summary');
    expect(within(summary).getByText('Folders Failed').nextSibling).toHaveTextContent('1');
    expect(within(summary).getByText('Unique Samples').nextSibling).toHaveTextContent('2');
    expect(summary).toHaveTextContent('Warning: 1 folder(s) failed to scan. Continuing with 2 samples found.');
    fireEvent.click(screen.getByRole('button', { name: /Construct Kit/ }));
    await screen.findByTestId('kit-view');
    expect(e.bodies('/api/generate')[0]).toMatchObject({
      folder_paths: ['/a', '/gone', '/b'],
      use_library: false,
      pre_scanned_samples: [shared, sample(2, 'Bass')],
    });
  });

  it('a kit written but not recorded says so in the kit view and in a notice', async () => {
    const warning =
      'The kit was written to /music/Dusty Pocket, but it was not recorded in the library (database or disk is full): it is missing from the kit history, the recent kits and the vault.';
    engine({
      '/api/library/samples': () => json({ status: 'success', samples: [sample(1, 'Kick')] }),
      'POST /api/generate': () => json(generated({ kit_id: null, warning })),
    }, { total_sounds: 1204, fresh_count: 300 });
    const shown: string[] = [];
    const stop = subscribeNotices((notices) => {
      for (const n of notices) shown.push(`${n.kind}|${n.title}|${n.detail ?? ''}`);
    });
    render(<GenerationWizard {...props()} />);
    fireEvent.click(await screen.findByRole('button', { name: 'Continue with Library' }));
    fireEvent.click(await screen.findByRole('button', { name: /Construct Kit/ }));
    expect(await screen.findByTestId('kit-warning')).toHaveTextContent(warning);
    expect(shown).toContain(`warning|Kit not recorded|${warning}`);
    stop();
  });

  it('what the kit holds where it should not, and the layout the program cannot hold, are listed in the kit view', async () => {
    engine({
      '/api/library/samples': () => json({ status: 'success', samples: [sample(1, 'Kick')] }),
      'POST /api/generate': () =>
        json(generated({
          kit_warnings: ['Pad 5 (Clap) holds snare.wav: the library has no Clap sound left for it'],
          layout_not_held: ["Pad 3: note 130 is outside MIDI's 0-127; the pad plays note 38."],
        })),
    }, { total_sounds: 1204, fresh_count: 300 });
    render(<GenerationWizard {...props()} />);
    fireEvent.click(await screen.findByRole('button', { name: 'Continue with Library' }));
    fireEvent.click(await screen.findByRole('button', { name: /Construct Kit/ }));
    const notices = await screen.findByTestId('kit-notices');
    expect(notices).toHaveTextContent('Pad 5 (Clap) holds snare.wav: the library has no Clap sound left for it');
    expect(notices).toHaveTextContent('Pad layout not held: Pad 3: note 130 is outside MIDI\'s 0-127; the pad plays note 38.');
  });

  it('nothing scanned keeps step 1 with the first failure', async () => {
    engine({ 'POST /api/scan': () => json({ status: 'error', detail: 'Path does not exist' }) });
    render(<GenerationWizard {...props()} />);
    fireEvent.change(screen.getByLabelText('Folder path'), { target: { value: '/gone' } });
    fireEvent.click(screen.getByRole('button', { name: 'Add' }));
    fireEvent.click(screen.getByRole('button', { name: 'Scan Folder & Continue' }));
    expect(await screen.findByTestId('folder-message')).toHaveTextContent('/gone: Path does not exist');
    expect(screen.getByRole('button', { name: 'Scan Folder & Continue' })).toBeInTheDocument();
  });

  it('curation and kit-mode buttons set their companions; the loops box is disabled but still sent', async () => {
    const e = engine(
      {
        '/api/library/samples': () => json({ status: 'success', samples: [] }),
        'POST /api/generate': () => json(generated()),
      },
      { total_sounds: 5, fresh_count: 5 },
    );
    render(<GenerationWizard {...props()} />);
    await screen.findByText('5 sounds indexed ·');
    fireEvent.click(screen.getByRole('button', { name: /Pad layout & kit type/ }));
    fireEvent.click(screen.getByRole('button', { name: /8×8 Clip Matrix/ }));
    fireEvent.click(screen.getByRole('button', { name: /Short One-Shots/ }));
    const melodic = screen.getByRole('checkbox', { name: /Include Melodic Elements/ });
    const loops = screen.getByRole('checkbox', { name: /Include Long Samples/ });
    expect(melodic).toBeChecked();
    expect(loops).not.toBeChecked();
    fireEvent.click(screen.getByRole('button', { name: /Loops & Auto-Truncate/ }));
    fireEvent.click(melodic);
    expect(loops).toBeDisabled();
    expect(loops).toBeChecked();
    fireEvent.click(screen.getByRole('button', { name: 'Continue with Library' }));
    fireEvent.click(await screen.findByRole('button', { name: /Construct Kit/ }));
    await waitFor(() => expect(e.bodies('/api/generate')).toHaveLength(1));
    expect(e.bodies('/api/generate')[0]).toMatchObject({
      kit_mode: 'clip_8x8',
      include_loops: true,
      include_melodic: false,
      curation_mode: 'loops_and_truncate',
      max_duration_sec: 2,
    });
  });
});

describe('generation failures', () => {
  const toStep2 = async () => {
    fireEvent.click(await screen.findByRole('button', { name: 'Continue with Library' }));
    fireEvent.click(await screen.findByRole('button', { name: /Construct Kit/ }));
  };
  const libraryRoutes = { '/api/library/samples': () => json({ status: 'success', samples: [] }) };

  it('a strict-matching refusal shows the report; the stored kit stays', async () => {
    const strict = {
      error: 'These drums did not pass strict kit matching. Try another selection or add more sounds to your library. No kit was exported.',
      quality_report: { tonal_compatibility_ratio: 0.456, missing_core_categories: ['Snare', 'Hihat'], tonal_clashes: ['Bass F# vs C'] },
      curation_report: { curation_mode: 'short_one_shots' },
    };
    engine({ ...libraryRoutes, 'POST /api/generate': () => json(strict) }, { total_sounds: 3, fresh_count: 3 });
    sessionStorage.setItem(KEY, '"kept"');
    render(<GenerationWizard {...props()} />);
    await toStep2();
    const panel = await screen.findByTestId('generation-failed');
    expect(panel).toHaveTextContent(strict.error);
    const report = within(panel).getByTestId('strict-mode-report');
    expect(report).toHaveTextContent('Missing Core: Snare, Hihat');
    expect(report).toHaveTextContent('Tonal Match: 46%');
    expect(report).toHaveTextContent('Clashes: Bass F# vs C');
    expect(sessionStorage.getItem(KEY)).toBe('"kept"');
  });

  it.each([
    [() => new Response('<html>bad gateway</html>', { status: 502 }),
      'Backend engine temporarily unavailable (502 Bad Gateway). Please ensure the native engine is running.'],
    [() => json({ status: 'error', message: 'Not implemented yet' }, 501), 'Generation failed (501)'],
    [() => Promise.reject(new TypeError('Failed to fetch')), 'Failed to connect to backend engine.'],
  ])('a failed request reads its message (%#)', async (reply, text) => {
    vi.spyOn(console, 'error').mockImplementation(() => undefined);
    engine({ ...libraryRoutes, 'POST /api/generate': reply as Handler }, { total_sounds: 3, fresh_count: 3 });
    render(<GenerationWizard {...props()} />);
    await toStep2();
    expect(await screen.findByTestId('generation-failed')).toHaveTextContent(text);
    expect(screen.getByRole('button', { name: 'Re-roll Kit' })).toBeInTheDocument();
  });

  it('a request still running after 600,000 ms is aborted with the time-out text', async () => {
    vi.spyOn(console, 'error').mockImplementation(() => undefined);
    engine(
      {
        ...libraryRoutes,
        'POST /api/generate': ({ init }) =>
          new Promise((_, reject) =>
            init!.signal!.addEventListener('abort', () => reject(new DOMException('aborted', 'AbortError'))),
          ),
      },
      { total_sounds: 3, fresh_count: 3 },
    );
    render(<GenerationWizard {...props()} />);
    fireEvent.click(await screen.findByRole('button', { name: 'Continue with Library' }));
    const construct = await screen.findByRole('button', { name: /Construct Kit/ });
    vi.useFakeTimers();
    fireEvent.click(construct);
    expect(screen.getByText('Choosing your drums')).toBeInTheDocument();
    await act(async () => {
      vi.advanceTimersByTime(599999);
    });
    expect(screen.queryByTestId('generation-failed')).toBeNull();
    await act(async () => {
      vi.advanceTimersByTime(1);
    });
    vi.useRealTimers();
    expect(await screen.findByTestId('generation-failed')).toHaveTextContent(
      'Generation timed out. The LLM may be overloaded — try again.',
    );
  });
});

describe('the session kit', () => {
  it('a stored kit opens step 3 with its direction, id and mode, whatever direction was handed over', async () => {
    storeKit({ ...generated({ kit_mode: 'mpce_64', quadrant_samples: zones(), kit_id: 44 }), vibe: 'Stored direction' });
    const e = engine({ 'POST /api/library/rate-kit-prompt': () => json({ status: 'success', kit_id: 44, rating: 4 }) });
    render(<GenerationWizard {...props({ initialVibe: 'Something new' })} />);
    expect(await screen.findByTestId('kit-view')).toBeInTheDocument();
    expect(screen.getByText('Rate how well this kit matched: "Stored direction"')).toBeInTheDocument();
    fireEvent.click(screen.getByTitle('Good match'));
    await waitFor(() => expect(e.bodies('/api/library/rate-kit-prompt')).toEqual([{ kit_id: 44, rating: 4 }]));
    expect((await screen.findByText(/Feedback saved/)).textContent).toBe('Feedback saved — AI will replicate this approach');
    // typing a new direction rewrites the stored one at once
    // "Create Another Kit" asks first; yes returns to step 1
    fireEvent.click(screen.getByRole('button', { name: 'Create Another Kit' }));
    await act(async () => answerFirstConfirmation(true));
    expect(screen.getByText(/Active Kit Ready: Dusty Pocket/)).toBeInTheDocument();
    fireEvent.change(screen.getByLabelText(/Your kit direction/), { target: { value: 'Rainy lo-fi' } });
    expect(JSON.parse(sessionStorage.getItem(KEY)!).vibe).toBe('Rainy lo-fi');
    fireEvent.click(screen.getByRole('button', { name: /Return to Kit \(Step 3\)/ }));
    expect(screen.getByTestId('kit-view')).toBeInTheDocument();
  });

  it('a new direction from the start view is kept while a kit is stored; a return request shows the kit', async () => {
    storeKit({ ...generated({ kit_id: 44 }), vibe: 'Stored direction' });
    engine();
    const p = props({ initialVibe: 'Something new', newDirection: true, resumeRequest: 3 });
    const { rerender } = render(<GenerationWizard {...p} />);
    expect(await screen.findByText(/Active Kit Ready: Dusty Pocket/)).toBeInTheDocument();
    expect(screen.getByLabelText(/Your kit direction/)).toHaveValue('Something new');
    expect(screen.queryByTestId('kit-view')).toBeNull();
    expect(screen.getByRole('button', { name: 'Scan Folder & Continue' })).toBeInTheDocument();
    rerender(<GenerationWizard {...p} resumeRequest={4} />);
    expect(await screen.findByTestId('kit-view')).toBeInTheDocument();
  });

  it('a rating the engine did not store says nothing was saved; stored stars are shown when the kit opens', async () => {
    storeKit({ ...generated({ kit_id: 44 }) });
    engine({ 'POST /api/library/rate-kit-prompt': () => json({ status: 'error', detail: 'No recorded kit has the id 44.' }, 404) });
    const error = vi.spyOn(console, 'error').mockImplementation(() => undefined);
    const { unmount } = render(<GenerationWizard {...props()} />);
    fireEvent.click(await screen.findByTitle('Good match'));
    await waitFor(() => expect(error).toHaveBeenCalledWith('Kit prompt rating failed'));
    expect(screen.queryByText(/Feedback saved/)).toBeNull();
    unmount();
    error.mockRestore();

    engine({}, { total_sounds: 0, fresh_count: 0, recent_kits: [{ id: 44, kit_name: 'Dusty Pocket', prompt_rating: 2 }] } as never);
    render(<GenerationWizard {...props()} />);
    expect(await screen.findByText('Feedback saved — the AI will try harder next time')).toBeInTheDocument();
  });

  it('a kit without an id cannot be rated', async () => {
    storeKit({ ...generated({ kit_id: null }) });
    const e = engine();
    render(<GenerationWizard {...props()} />);
    fireEvent.click(await screen.findByTitle('Perfect — nailed it!'));
    expect(e.bodies('/api/library/rate-kit-prompt')).toEqual([]);
    expect(screen.queryByText(/Feedback saved/)).toBeNull();
  });

  it('a polished kit replaces its pads, is stored at once and announced', async () => {
    storeKit(generated());
    const e = engine({ '/api/sync-kit': () => json({ status: 'success', output_folder: '/music/Dusty Pocket' }) });
    const { rerender } = render(<GenerationWizard {...props()} />);
    await screen.findByTestId('kit-view');
    rerender(
      <GenerationWizard
        {...props({ externalPolishedKit: { kitName: 'x', timestamp: 99, samples: [{ filepath: '/p/kick_polished.wav', pad_index: 0 }] } })}
      />,
    );
    await screen.findByText(/Received polished kit from Lustrebox! 1 pads updated/);
    const stored = JSON.parse(sessionStorage.getItem(KEY)!);
    expect(stored.selected_samples[0]).toMatchObject({ filepath: '/p/kick_polished.wav', filename: 'kick_polished.wav', is_polished: true });
    expect(stored).toMatchObject({ is_polished: true, polished_timestamp: 99 });
    expect(within(screen.getByTestId('pad-0')).getByText('✨ Polished')).toBeInTheDocument();
    // the folder is written again, so what ships is what plays
    await waitFor(() => expect(e.bodies('/api/sync-kit')).toHaveLength(1));
    const synced = e.bodies('/api/sync-kit')[0];
    expect(synced).toMatchObject({ kit_name: 'Dusty Pocket', is_mpce: false });
    expect((synced.selected_samples as Array<Record<string, unknown>>).map((p) => p.filepath)).toEqual(
      stored.selected_samples.map((p: Record<string, unknown>) => p.filepath),
    );
  });

  it('a kit the engine polished inside its own folder is not written again', async () => {
    storeKit(generated());
    const e = engine({ '/api/sync-kit': () => json({ status: 'success', output_folder: '/music/Dusty Pocket' }) });
    const { rerender } = render(<GenerationWizard {...props()} />);
    await screen.findByTestId('kit-view');
    // a writer that strips "808_" as a pad number would rename this pad and delete the file the kit names
    const track = '/music/Dusty Pocket/Dusty Pocket_[TrackData]';
    const number = (i: number) => (i === 3 ? '808' : String(i + 1).padStart(3, '0'));
    const samples = pads().map((p, i) => ({ filepath: `${track}/${number(i)}_${p.category_heuristic}.wav`, pad_index: i }));
    rerender(<GenerationWizard {...props({ externalPolishedKit: { kitName: 'Dusty Pocket', timestamp: 7, samples } })} />);
    await screen.findByText(/Received polished kit from Lustrebox! 16 pads updated/);
    expect(JSON.parse(sessionStorage.getItem(KEY)!).selected_samples[3].filepath).toBe(`${track}/808_Bass.wav`);
    // a later merge from outside the folder is written; the one sync seen is that one, not a late first
    const outside = { kitName: 'Dusty Pocket', timestamp: 8, samples: [{ filepath: '/p/snare.wav', pad_index: 1 }] };
    rerender(<GenerationWizard {...props({ externalPolishedKit: outside })} />);
    await screen.findByText(/Received polished kit from Lustrebox! 1 pads updated/);
    await waitFor(() => expect(e.bodies('/api/sync-kit')).toHaveLength(1));
    const synced = e.bodies('/api/sync-kit')[0].selected_samples as Array<Record<string, unknown>>;
    expect(synced.map((p) => p.filepath)).toEqual(samples.map((p, i) => (i === 1 ? '/p/snare.wav' : p.filepath)));
  });

  it('a mixed kit written again takes the paths of the copies the engine renamed in its folder', async () => {
    storeKit(generated());
    const track = '/music/Dusty Pocket/Dusty Pocket_[TrackData]';
    // the engine's numbering: the position, and the stem without "NNN_"
    const copies = (list: Array<Record<string, unknown>>) =>
      list.map((p, i) => ({
        ...p,
        filepath: `${track}/${String(i + 1).padStart(3, '0')}_${String(p.filepath).split('/').pop()!.replace(/^(\d{3}_)+/, '')}`,
      }));
    const e = engine({
      '/api/sync-kit': ({ body }) => {
        const b = body as Record<string, Array<Record<string, unknown>>>;
        return json({ status: 'success', output_folder: '/music/Dusty Pocket', selected_samples: copies(b.selected_samples) });
      },
    });
    const { rerender } = render(<GenerationWizard {...props()} />);
    await screen.findByTestId('kit-view');
    const number = (i: number) => (i === 3 ? '808' : String(i + 1).padStart(3, '0'));
    const samples = pads().map((p, i) => ({ filepath: `${track}/${number(i)}_${p.category_heuristic}.wav`, pad_index: i }));
    rerender(<GenerationWizard {...props({ externalPolishedKit: { kitName: 'Dusty Pocket', timestamp: 7, samples } })} />);
    await screen.findByText(/Received polished kit from Lustrebox! 16 pads updated/);
    const outside = { kitName: 'Dusty Pocket', timestamp: 8, samples: [{ filepath: '/p/snare.wav', pad_index: 1 }] };
    rerender(<GenerationWizard {...props({ externalPolishedKit: outside })} />);
    await waitFor(() => expect(e.bodies('/api/sync-kit')).toHaveLength(1));
    await waitFor(() => expect(JSON.parse(sessionStorage.getItem(KEY)!).selected_samples[3].filepath).toBe(`${track}/004_Bass.wav`));
    const stored = JSON.parse(sessionStorage.getItem(KEY)!).selected_samples as Array<Record<string, unknown>>;
    expect(stored[1].filepath).toBe('/p/snare.wav');
    expect(stored.map((p) => p.filepath)).toEqual(samples.map((p, i) => (i === 1 ? '/p/snare.wav' : i === 3 ? `${track}/004_Bass.wav` : p.filepath)));
    expect(stored[3]).toMatchObject({ is_polished: true, pad_index: 3 });
  });
});

describe('the kit view', () => {
  const open = async (kit: Record<string, unknown>, routes: Record<string, Handler> = {}) => {
    storeKit(kit);
    const e = engine(routes);
    render(<GenerationWizard {...props()} />);
    await screen.findByTestId('kit-view');
    return e;
  };

  it('a 16-pad kit shows the pad\'s file on LL and placeholder words elsewhere; UR plays the pad with Accent', async () => {
    await open(generated());
    const pad0 = screen.getByTestId('pad-0');
    expect(within(pad0).getByTestId('zone-0-0')).toHaveTextContent('kick_0');
    expect(within(pad0).getByTestId('zone-0-2')).toHaveTextContent('Mute');
    expect(within(pad0).getByTestId('zone-0-3')).toHaveTextContent('Accent');
    expect(within(pad0).getByTestId('zone-0-1')).toHaveTextContent('Open');
    fireEvent.click(within(pad0).getByTestId('zone-0-3'));
    expect(hits.at(-1)).toEqual(['/lib/kick_0.wav', { velocity: 1, filter: 0.95, pitch: 4 }, expect.any(Object), null, true]);
    // articulations off: the same zone plays raw
    fireEvent.click(screen.getByRole('switch', { name: 'Articulations: ON' }));
    fireEvent.click(within(pad0).getByTestId('zone-0-3'));
    expect(hits.at(-1)!.slice(1)).toEqual([{ velocity: 0.85, filter: 1, pitch: 0 }, expect.any(Object), null, false]);
    // the clip matrix is offered only to clip kits and 64-zone kits
    expect(screen.queryByRole('button', { name: /Clip Matrix & Follow Actions/ })).toBeNull();
    fireEvent.click(screen.getByRole('button', { name: /8×8 64-Zone Matrix/ }));
    const matrix = screen.getByTestId('zone-matrix');
    expect(within(matrix).getByText('Zone 64')).toBeInTheDocument();
    const before = hits.length;
    fireEvent.click(within(matrix).getByText('Zone 1'));
    expect(hits.length).toBe(before);
  });

  it('the reports read their tiles', async () => {
    await open(generated());
    const curation = screen.getByTestId('curation-box');
    expect(curation).toHaveTextContent('Short One-Shots (≤2.0s)');
    expect(curation).toHaveTextContent('≤2.0s One-Shots');
    expect(curation).toHaveTextContent('1 samples trimmed');
    expect(curation).toHaveTextContent('3 resolved');
    expect(curation).toHaveTextContent("✓ Pad 4: Decoupled sub-bass collision with Pad 1 Kick ('a' -> 'b')");
    const quality = screen.getByTestId('quality-box');
    expect(quality).toHaveTextContent('92% (S-Tier)');
    expect(quality).toHaveTextContent('🛡️ Sub Collision Guard: Decoupled');
    expect(quality).toHaveTextContent('Distribution: Kick:1 | Snare:1');
    expect(quality).toHaveTextContent('Missing Core: None');
  });

  it('choosing "Mute" for a zone stores the role and shows Ghost; without zones it stays Mute', async () => {
    await open(generated({ kit_mode: 'mpce_64', quadrant_samples: zones() }));
    fireEvent.mouseEnter(screen.getByTestId('zone-2-1'));
    fireEvent.change(screen.getByLabelText('Zone articulation'), { target: { value: 'Mute' } });
    await waitFor(() => expect(JSON.parse(sessionStorage.getItem(KEY)!).quadrant_samples[9].quadrant_role).toBe('Mute'));
    expect(within(screen.getByTestId('zone-2-1')).getByText('Ghost')).toBeInTheDocument();
    expect(hits.at(-1)![0]).toBe('/lib/zone_2_1.wav');
    expect(screen.getByRole('button', { name: /Clip Matrix & Follow Actions/ })).toBeInTheDocument();
  });

  it('a zone of a kit without zones keeps the chosen name', async () => {
    await open(generated());
    fireEvent.mouseEnter(screen.getByTestId('zone-2-1'));
    fireEvent.change(screen.getByLabelText('Zone articulation'), { target: { value: 'Mute' } });
    expect(within(screen.getByTestId('zone-2-1')).getByText('Mute')).toBeInTheDocument();
    expect(JSON.parse(sessionStorage.getItem(KEY)!).quadrant_samples).toEqual([]);
  });

  it('one pad swap at a time; an error reply leaves the kit; a good one replaces the pads', async () => {
    let release: (r: Response) => void = () => undefined;
    const replies: Array<Promise<Response> | Response> = [];
    const e = await open(generated(), {
      'POST /api/swap-pad': () => replies.shift()!,
    });
    replies.push(new Promise<Response>((r) => (release = r)));
    fireEvent.mouseEnter(screen.getByTestId('pad-3'));
    fireEvent.click(screen.getByTitle('Swap All Sounds on Pad'));
    fireEvent.mouseEnter(screen.getByTestId('pad-4'));
    fireEvent.click(screen.getByTitle('Swap All Sounds on Pad'));
    expect(e.bodies('/api/swap-pad')).toHaveLength(1);
    expect(e.bodies('/api/swap-pad')[0]).toMatchObject({ pad_index: 3, kit_name: 'Dusty Pocket', output_dir: '/music', kit_mode: 'standard_16' });
    const warn = vi.spyOn(console, 'warn').mockImplementation(() => undefined);
    await act(async () => release(json({ error: 'No unused sound matches this pad category. Add more matching sounds to the library.' })));
    expect(warn).toHaveBeenCalledWith('Swap failed', expect.anything());
    expect(JSON.parse(sessionStorage.getItem(KEY)!).selected_samples[3].filepath).toBe('/lib/bass_3.wav');
    const swapped = pads();
    swapped[4] = sample(99, 'Hihat', { pad_index: 4 });
    replies.push(json({ status: 'success', selected_samples: swapped, quadrant_samples: null }));
    fireEvent.mouseEnter(screen.getByTestId('pad-4'));
    fireEvent.click(screen.getByTitle('Swap All Sounds on Pad'));
    await waitFor(() => expect(JSON.parse(sessionStorage.getItem(KEY)!).selected_samples[4].filepath).toBe('/lib/hihat_99.wav'));
  });

  it('a love mark stays lit when another pad is swapped', async () => {
    const swapped = pads();
    swapped[4] = sample(99, 'Hihat', { pad_index: 4 });
    const e = await open(generated(), {
      'POST /api/library/rate': () => json({ status: 'success' }),
      'POST /api/swap-pad': () => json({ status: 'success', selected_samples: swapped, quadrant_samples: null }),
    });
    const love = () => screen.getByTitle('Love this sample! Use it more often.');
    fireEvent.mouseEnter(screen.getByTestId('pad-2'));
    fireEvent.click(love());
    await waitFor(() => expect(e.bodies('/api/library/rate')).toHaveLength(1));
    fireEvent.mouseEnter(screen.getByTestId('pad-4'));
    fireEvent.click(screen.getByTitle('Swap All Sounds on Pad'));
    await waitFor(() => expect(within(screen.getByTestId('pad-4')).getByTestId('zone-4-0')).toHaveTextContent('hihat_99'));
    fireEvent.mouseEnter(screen.getByTestId('pad-2'));
    expect(love()).toHaveAttribute('aria-pressed', 'true');
  });

  it('loading two sounds onto pad 6 makes a 64-zone kit and writes it with is_mpce', async () => {
    const e = await open(generated(), {
      '/api/pick-multiple-files': () => json({ status: 'success', samples: [sample(70, 'Percussion'), sample(71, 'Percussion')] }),
      'POST /api/sync-kit': () => json({ status: 'success' }),
    });
    fireEvent.mouseEnter(screen.getByTestId('pad-5'));
    fireEvent.click(screen.getByTitle('Load 4 Sounds onto Pad 6'));
    await waitFor(() => expect(e.bodies('/api/sync-kit')).toHaveLength(1));
    const sync = e.bodies('/api/sync-kit')[0];
    expect(sync).toMatchObject({ kit_name: 'Dusty Pocket', output_dir: '/music', is_mpce: true, target_os: '3.10' });
    const zonesSent = sync.quadrant_samples as Array<Record<string, unknown>>;
    expect(zonesSent.slice(20, 24).map((z) => z.filepath)).toEqual([
      '/lib/percussion_70.wav',
      '/lib/percussion_71.wav',
      '/lib/hihat_5.wav',
      '/lib/hihat_5.wav',
    ]);
    expect((sync.selected_samples as Array<Record<string, unknown>>)[5].filepath).toBe('/lib/percussion_70.wav');
    // The session is stored by an effect after the render that sent the kit.
    await waitFor(() => expect(JSON.parse(sessionStorage.getItem(KEY)!).kit_mode).toBe('mpce_64'));
    expect(hits.at(-1)!.slice(0, 2)).toEqual(['/lib/percussion_70.wav', { velocity: 0.85, filter: 0.85, pitch: 0 }]);
  });

  it('re-curation sends the kit and takes back its pads, report and folder; love marks a pad and rates it', async () => {
    const curated = pads();
    curated[2] = sample(50, 'Clap', { pad_index: 2 });
    const e = await open(generated({ kit_mode: undefined }), {
      'POST /api/agent/curate-kit': () =>
        json({
          status: 'success',
          selected_samples: curated,
          quadrant_samples: [],
          output_dir: '/music/Dusty Pocket',
          curation_report: { curation_mode: 'extended_samples', max_duration_sec: 8, actions: ['Pad 3: Replaced duplicate'] },
        }),
      'POST /api/library/rate': () => json({ status: 'success' }),
    });
    fireEvent.click(screen.getByRole('button', { name: 'Re-Curate & Verify Pads' }));
    await screen.findByText('✓ Pad 3: Replaced duplicate');
    expect(e.bodies('/api/agent/curate-kit')[0]).toMatchObject({
      kit_name: 'Dusty Pocket',
      curation_mode: 'short_one_shots',
      max_duration_sec: 2,
      pad_preset_id: 'mpc-standard',
      // the folder holding the kit: the export rewrites the kit in place
      output_dir: '/music',
      target_os: '3.10',
      kit_mode: 'standard_16',
    });
    expect(screen.getByTestId('curation-box')).toHaveTextContent('Extended Samples (≤8.0s)');
    await waitFor(() => expect(JSON.parse(sessionStorage.getItem(KEY)!).selected_samples[2].filepath).toBe('/lib/clap_50.wav'));
    fireEvent.mouseEnter(screen.getByTestId('pad-2'));
    const love = screen.getByTitle('Love this sample! Use it more often.');
    fireEvent.click(love);
    expect(love).toHaveAttribute('aria-pressed', 'true');
    await waitFor(() =>
      expect(e.bodies('/api/library/rate')).toEqual([{ filepath: '/lib/clap_50.wav', rating: 1, vibe: 'Dusty boom bap' }]),
    );
  });

  it('polishing with "Boom Bap" sends that vibe and names it in the banner', async () => {
    const e = await open(generated(), {
      'POST /api/enhancer/polish-kit': () =>
        json({ status: 'success', selected_samples: pads().map((p) => ({ ...p, filepath: String(p.filepath).replace('.wav', '_polished.wav') })) }),
    });
    fireEvent.click(screen.getByRole('button', { name: 'Polish Samples In-Place' }));
    const dialog = screen.getByRole('dialog', { name: 'Polish Samples In-Place' });
    fireEvent.change(within(dialog).getByRole('combobox'), { target: { value: 'Boom Bap' } });
    expect(dialog).toHaveTextContent('Target: Dusty Pocket (16 sounds) • Output: /music/Dusty Pocket');
    fireEvent.click(within(dialog).getByRole('button', { name: 'Polish 16 Sounds Now' }));
    expect(
      await screen.findByText('✨ Kit Polished In-Place! All 16 pads enhanced with Boom Bap mastering. Program files saved for MPC Live 3.'),
    ).toBeInTheDocument();
    expect(e.bodies('/api/enhancer/polish-kit')[0]).toMatchObject({ kit_dir: '/music/Dusty Pocket', vibe: 'Boom Bap', strict_mono_sub: true });
    expect(screen.queryByRole('dialog')).toBeNull();
    // the stored kit is written by an effect after the render that shows the banner
    await waitFor(() => expect(JSON.parse(sessionStorage.getItem(KEY)!)).toMatchObject({ is_polished: true, polished_vibe: 'Boom Bap' }));
  });

  it('a polish the engine cannot do keeps the dialog open and says why', async () => {
    await open(generated());
    fireEvent.click(screen.getByRole('button', { name: 'Polish Samples In-Place' }));
    fireEvent.click(screen.getByRole('button', { name: 'Polish 16 Sounds Now' }));
    expect(await screen.findByText('❌ Polish failed: Not implemented yet')).toBeInTheDocument();
    expect(screen.getByRole('dialog')).toBeInTheDocument();
  });

  it('another pad layout re-lays the pads with their zones and writes the kit again', async () => {
    // the kick sits on pad 3 and the clap on pad 1
    const padList = pads();
    [padList[0], padList[2]] = [{ ...padList[2], pad_index: 0 }, { ...padList[0], pad_index: 2 }];
    const zoneList = zones();
    const e = await open(generated({ selected_samples: padList, quadrant_samples: zoneList, kit_mode: 'mpce_64' }), {
      'POST /api/sync-kit': () => json({ status: 'success' }),
      'POST /api/pad-presets/active': () => json({ status: 'success' }),
    });
    fireEvent.click(screen.getByRole('button', { name: /Hardware Pad Standard/ }));
    fireEvent.click(within(screen.getByRole('listbox')).getByRole('button', { name: /Ableton Live/ }));
    await waitFor(() => expect(e.bodies('/api/sync-kit')).toHaveLength(1));
    const sync = e.bodies('/api/sync-kit')[0];
    const sentPads = sync.selected_samples as Array<Record<string, unknown>>;
    const sentZones = sync.quadrant_samples as Array<Record<string, unknown>>;
    expect(sentPads[0].filepath).toBe('/lib/kick_0.wav');
    // the kick's zones came along from pad 2
    expect(sentZones.slice(0, 4).map((z) => z.filepath)).toEqual(['/lib/zone_2_0.wav', '/lib/zone_2_1.wav', '/lib/zone_2_2.wav', '/lib/zone_2_3.wav']);
    expect(sentZones.slice(0, 4).every((z) => z.pad_index === 0)).toBe(true);
    expect(e.bodies('/api/pad-presets/active')).toEqual([{ id: 'live-drum-rack' }]);
  });
});
