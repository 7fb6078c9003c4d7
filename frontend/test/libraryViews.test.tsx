import { act, fireEvent, render, screen, waitFor, within } from '@testing-library/react';
import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';
import { LibraryView } from '../src/features/library/LibraryView';
import { DetailScannerView } from '../src/features/library/DetailScannerView';
import { FolderInspector } from '../src/features/library/FolderInspector';
import { resetNoticeCenterForTests, subscribeNotices, type ConfirmRequest } from '../src/ui/notices';
import { WIPE_QUESTION } from '../src/features/library/useLibrary';
import { fakeEngine, json } from './fakeEngine';

const BASE = 'http://engine';
const STATS = {
  total_sounds: 1050,
  fresh_count: 300,
  recently_used_count: 750,
  kits_generated: 2,
  categories: { Kick: 3 },
  scan_paths: [{ path: '/s/Drums', files_found: 1050, total_files: 1050, checkpoint_index: 1050, status: 'complete', online: true }],
};
const idle = { running: false, processed: 0, total: 0, reclassified: 0 };

// The confirmations the notice centre holds, as the frame's host would see them.
function confirmations() {
  let latest: readonly ConfirmRequest[] = [];
  const stop = subscribeNotices((_n, c) => (latest = c));
  return { get: () => latest, stop };
}

beforeEach(() => resetNoticeCenterForTests());
afterEach(() => vi.useRealTimers());

describe('the library view', () => {
  it('asks before a wipe: declined sends nothing, confirmed wipes and reloads', async () => {
    const e = fakeEngine({
      '/api/library/stats': () => json(STATS),
      '/api/library/recatalog-status': () => json(idle),
      'POST /api/library/wipe': () => json({ status: 'success' }),
    });
    const c = confirmations();
    render(<LibraryView apiBaseUrl={BASE} />);
    await screen.findByText('Registered Paths');
    expect(screen.getByTestId('tile-Total Sounds')).toHaveTextContent('1,050');
    expect(screen.getByText('29% fresh')).toBeInTheDocument();
    expect(screen.getByText('Clear history to reset the pool.')).toBeInTheDocument();
    // the pool the fresh figure is about, and the reset texts, in the view's own words
    const pool = screen.getByTestId('fresh-pool');
    expect(within(pool).getByText('Fresh pool available to LLM')).toBeInTheDocument();
    expect(pool).toHaveTextContent(
      'Sounds used in the last 3 kits are excluded from the LLM pool — keeping every generation fresh.',
    );
    expect(screen.getByText('Clear Usage History:').parentElement).toHaveTextContent(
      'Clear Usage History: Makes every sound "fresh" again for the LLM.',
    );

    fireEvent.click(screen.getByRole('button', { name: 'Wipe Entire Library' }));
    await waitFor(() => expect(c.get()).toHaveLength(1));
    expect(c.get()[0]).toMatchObject({ message: WIPE_QUESTION, confirmLabel: 'Wipe library', danger: true, cancelLabel: 'Cancel' });
    act(() => c.get()[0].answer(false));
    // the declined answer settles in the next task; the wipe would be sent then
    await new Promise((r) => setTimeout(r, 0));
    expect(e.calls.filter((x) => x.path === '/api/library/wipe')).toHaveLength(0);

    const statsBefore = e.calls.filter((x) => x.path === '/api/library/stats').length;
    fireEvent.click(screen.getByRole('button', { name: 'Wipe Entire Library' }));
    await waitFor(() => expect(c.get()).toHaveLength(1));
    act(() => c.get()[0].answer(true));
    await screen.findByText('Library wiped successfully. Add a folder to start scanning again.');
    expect(e.calls.filter((x) => x.path === '/api/library/wipe')).toHaveLength(1);
    expect(e.calls.filter((x) => x.path === '/api/library/stats').length).toBe(statsBefore + 1);
    c.stop();
  });

  it.each([
    ['Rescan All', '/api/library/rescan'],
    ['Clear Usage History', '/api/library/clear-history'],
    ['Wipe Entire Library', '/api/library/wipe'],
    ['Remove path', '/api/library/remove-path'],
  ])('%s shows the detail of a failed library write, never the success text', async (button, route) => {
    fakeEngine({
      '/api/library/stats': () => json(STATS),
      '/api/library/recatalog-status': () => json(idle),
      [`POST ${route}`]: () => json({ status: 'error', detail: 'Could not write to the library: disk I/O error' }),
    });
    const c = confirmations();
    render(<LibraryView apiBaseUrl={BASE} />);
    await screen.findByText('Registered Paths');
    fireEvent.click(screen.getAllByRole('button', { name: button })[0]);
    if (button.startsWith('Wipe')) {
      await waitFor(() => expect(c.get()).toHaveLength(1));
      act(() => c.get()[0].answer(true));
    }
    expect(await screen.findByRole('alert')).toHaveTextContent('Could not write to the library: disk I/O error');
    c.stop();
  });

  it('adds a folder from the field, sends nothing for a blank one, and keeps the text when the engine refuses', async () => {
    const e = fakeEngine({
      '/api/library/stats': () => json({ total_sounds: 0 }),
      '/api/library/recatalog-status': () => json(idle),
      'POST /api/library/add-path': ({ body }) => {
        const path = (body as { path: string }).path;
        return path === '/s/Drums'
          ? json({ status: 'ok', files_found: 1050 })
          : json({ status: 'error', detail: `Folder does not exist: ${path}` });
      },
    });
    render(<LibraryView apiBaseUrl={BASE} />);
    const field = await screen.findByLabelText('Sound folder');
    // an empty library: zero tiles, no pool bar, no folder list
    expect(screen.queryByTestId('fresh-pool')).toBeNull();
    expect(screen.queryByText('Registered Paths')).toBeNull();
    fireEvent.change(field, { target: { value: '   ' } });
    fireEvent.keyDown(field, { key: 'Enter' });
    expect(e.bodies('/api/library/add-path')).toHaveLength(0);
    fireEvent.change(field, { target: { value: '  /s/Drums ' } });
    fireEvent.keyDown(field, { key: 'Enter' });
    await screen.findByText('Added 1,050 sounds from /s/Drums');
    expect(e.bodies('/api/library/add-path')).toEqual([{ path: '/s/Drums' }]);
    expect(field).toHaveValue('');
    fireEvent.change(field, { target: { value: '/nowhere' } });
    fireEvent.click(screen.getByRole('button', { name: 'Add & Scan' }));
    expect(await screen.findByRole('alert')).toHaveTextContent('Folder does not exist: /nowhere');
    expect(field).toHaveValue('/nowhere');
  });

  it('applies only the latest statistics reply', async () => {
    const replies: Array<(r: Response) => void> = [];
    fakeEngine({
      '/api/library/stats': () => new Promise<Response>((r) => replies.push(r)),
      '/api/library/recatalog-status': () => json(idle),
      'POST /api/library/clear-history': () => json({ status: 'success' }),
    });
    render(<LibraryView apiBaseUrl={BASE} />);
    await waitFor(() => expect(replies).toHaveLength(1));
    await act(async () => replies[0](json(STATS)));
    fireEvent.click(await screen.findByRole('button', { name: 'Clear Usage History' }));
    fireEvent.click(await screen.findByRole('button', { name: 'Clear Usage History' }));
    await waitFor(() => expect(replies).toHaveLength(3));
    // the newer reply lands first, then the older one
    await act(async () => replies[2](json({ ...STATS, total_sounds: 7 })));
    await act(async () => replies[1](json({ ...STATS, total_sounds: 999 })));
    expect(screen.getByTestId('tile-Total Sounds')).toHaveTextContent('7');
  });

  it('runs the re-catalog by rule: nothing queued starts no poll; a run polls every 2 s and ends with its counts', async () => {
    let queued = 0;
    let status: Record<string, unknown> = idle;
    const e = fakeEngine({
      '/api/library/stats': () => json(STATS),
      '/api/library/recatalog-status': () => json(status),
      'POST /api/library/recatalog': () => json({ status: 'started', queued, by: 'rule' }),
    });
    const view = render(<LibraryView apiBaseUrl={BASE} />);
    const startButton = await screen.findByRole('button', { name: 'Start Re-Catalog' });
    vi.useFakeTimers({ shouldAdvanceTime: true });
    const polls = () => e.calls.filter((x) => x.path === '/api/library/recatalog-status').length;
    fireEvent.click(startButton);
    await screen.findByText(/^Nothing to re-catalog/);
    await act(async () => vi.advanceTimersByTime(2000));
    expect(polls()).toBe(1);
    expect(screen.getByRole('button', { name: 'Start Re-Catalog' })).toBeInTheDocument();

    queued = 3;
    status = { running: true, processed: 1, total: 3, reclassified: 1, by: 'rule', cancelled: false, unreadable_count: 0, unreadable: [] };
    fireEvent.click(screen.getByRole('button', { name: 'Start Re-Catalog' }));
    await screen.findByText('Re-catalog started by rule — checking the stored role of 3 sounds.');
    expect(screen.getByRole('button', { name: 'Stop' })).toBeInTheDocument();
    await act(async () => vi.advanceTimersByTime(2000));
    await screen.findByText('1 / 3 looked at · 1 reclassified');
    expect(screen.getByText('Measuring each sound by rule…')).toBeInTheDocument();
    status = { ...status, running: false, processed: 3, reclassified: 2, unreadable_count: 1, unreadable: ['/s/gone.wav'] };
    await act(async () => vi.advanceTimersByTime(2000));
    await screen.findByText(
      'Re-catalog complete (by rule) — 3 of 3 sounds looked at, 2 reclassified; 1 file could not be read.',
    );
    expect(screen.getByText('Re-catalog complete')).toBeInTheDocument();
    const after = polls();
    await act(async () => vi.advanceTimersByTime(4000));
    expect(polls()).toBe(after);

    // a running job's timer is cleared on unmount
    status = { ...status, running: true };
    fireEvent.click(screen.getByRole('button', { name: 'Start Re-Catalog' }));
    await screen.findByRole('button', { name: 'Stop' });
    view.unmount();
    const left = polls();
    await act(async () => vi.advanceTimersByTime(10000));
    expect(polls()).toBe(left);
  });
});

// The frame hides inactive views instead of unmounting them; an observer
// reports when a view's box appears or goes.
class FakeObserver {
  static all: FakeObserver[] = [];
  gone = false;
  constructor(readonly callback: (entries: Array<{ isIntersecting: boolean; boundingClientRect: { height: number } }>) => void) {
    FakeObserver.all.push(this);
  }
  observe() {}
  disconnect() {
    this.gone = true;
  }
}
const setVisible = (visible: boolean) =>
  act(() => {
    for (const o of FakeObserver.all)
      if (!o.gone) o.callback([{ isIntersecting: visible, boundingClientRect: { height: visible ? 100 : 0 } }]);
  });

describe('a view shown again', () => {
  beforeEach(() => {
    FakeObserver.all = [];
    vi.stubGlobal('IntersectionObserver', FakeObserver);
  });
  afterEach(() => vi.unstubAllGlobals());

  it('reads the statistics and the scanner list again, but not for being visible at mount', async () => {
    const e = fakeEngine({
      '/api/library/stats': () => json(STATS),
      '/api/library/recatalog-status': () => json(idle),
      '/api/library/samples': () => json({ status: 'success', samples: [] }),
    });
    const reads = (path: string) => e.calls.filter((x) => x.path === path).length;
    render(
      <>
        <LibraryView apiBaseUrl={BASE} />
        <DetailScannerView apiBaseUrl={BASE} />
      </>,
    );
    await screen.findByText('Registered Paths');
    await waitFor(() => expect(reads('/api/library/samples')).toBe(1));
    setVisible(true);
    expect([reads('/api/library/stats'), reads('/api/library/samples')]).toEqual([1, 1]);
    setVisible(false);
    setVisible(true);
    await waitFor(() => expect([reads('/api/library/stats'), reads('/api/library/samples')]).toEqual([2, 2]));
    // staying visible is no new showing
    setVisible(true);
    expect([reads('/api/library/stats'), reads('/api/library/samples')]).toEqual([2, 2]);
  });
});

describe('the folder inspector', () => {
  it('resumes in batches of 100, reloads and tells the library view', async () => {
    const e = fakeEngine({
      '/api/library/folder-details': () =>
        json({
          folder_info: { path: '/s/D', total_files: 480, checkpoint_index: 120, status: 'in_progress', key_distribution: {} },
          samples: [
            { filepath: '/s/D/a.wav', filename: 'a.wav', note: 'A#3', category_heuristic: 'Kick', duration: 0.4, bpm: 0, sample_rate: 44100, bit_depth: 16 },
            { filepath: '/s/D/b.wav', filename: 'b.wav', note: 'A#1', category_heuristic: 'Snare', duration: 1.234 },
          ],
        }),
      'POST /api/library/resume-scan': () => json({ status: 'ok', message: 'Resumed scan: 360 sounds processed, progress 480/480' }),
    });
    const onResumed = vi.fn();
    render(<FolderInspector isOpen folderPath="/s/D" apiBaseUrl={BASE} onClose={() => undefined} onResumed={onResumed} />);
    await screen.findByText('Showing 2 of 2');
    expect(screen.getByTestId('inspector-badge')).toHaveTextContent('Checkpoint: 120/480');
    expect(screen.getByRole('button', { name: /^A# 2$/ })).toBeInTheDocument();
    expect(screen.getByText('400ms')).toBeInTheDocument();
    expect(screen.getByText('One-Shot Hit · 44.1kHz / 16-bit')).toBeInTheDocument();
    fireEvent.click(screen.getByRole('button', { name: /^Kick 1$/ }));
    expect(screen.getByText('Showing 1 of 2')).toBeInTheDocument();
    fireEvent.click(screen.getByRole('button', { name: 'Resume Scan' }));
    await screen.findByText('Resumed scan: 360 sounds processed, progress 480/480');
    expect(e.bodies('/api/library/resume-scan')).toEqual([{ folder_path: '/s/D', batch_size: 100 }]);
    await waitFor(() => expect(onResumed).toHaveBeenCalledTimes(1));
    expect(e.calls.filter((x) => x.path === '/api/library/folder-details')).toHaveLength(2);
    expect(e.calls[0].url.searchParams.get('limit')).toBe('1000');
  });

  it('says the list is not whole when a later page fails', async () => {
    const rows = Array.from({ length: 1000 }, (_, i) => ({ filepath: `/s/D/${i}.wav`, filename: `${i}.wav`, category_heuristic: 'Kick' }));
    fakeEngine({
      '/api/library/folder-details': ({ url }) =>
        !url.searchParams.has('offset') ? json({ folder_info: null, samples: rows }) : new Response('no', { status: 500 }),
    });
    render(<FolderInspector isOpen apiBaseUrl={BASE} onClose={() => undefined} folderPath="/s/D" />);
    expect(await screen.findByTestId('inspector-status')).toHaveTextContent(
      'Only the first 1,000 sounds could be read; the list is not whole. Open the folder again to retry.',
    );
  });

  it('shows the latest folder asked for, and an empty note as no pitch', async () => {
    const replies = new Map<string, (r: Response) => void>();
    fakeEngine({
      '/api/library/folder-details': ({ url }) => new Promise<Response>((r) => replies.set(url.searchParams.get('path')!, r)),
    });
    const props = { isOpen: true, apiBaseUrl: BASE, onClose: () => undefined };
    const view = render(<FolderInspector {...props} folderPath="/s/Old" />);
    view.rerender(<FolderInspector {...props} folderPath="/s/New" />);
    await waitFor(() => expect(replies.size).toBe(2));
    const reply = (name: string, note: string) =>
      json({ folder_info: null, samples: [{ filepath: `/s/${name}.wav`, filename: `${name}.wav`, note, category_heuristic: 'Snare' }] });
    await act(async () => replies.get('/s/New')!(reply('new', '')));
    await act(async () => replies.get('/s/Old')!(reply('old', 'D')));
    expect(screen.getByText('new.wav')).toBeInTheDocument();
    expect(screen.queryByText('old.wav')).toBeNull();
    const row = screen.getByText('new.wav').closest('tr')!;
    expect(row).toHaveTextContent('no pitch');
    expect(row).not.toHaveTextContent(/\bC\b/);
  });
});

// Audio elements that record what was asked of them instead of sounding.
class FakeAudio {
  static made: FakeAudio[] = [];
  volume = 1;
  ended = false;
  played = 0;
  paused = false;
  onended: (() => void) | null = null;
  onerror: (() => void) | null = null;
  src = '';
  crossOrigin: string | null = null;
  constructor() {
    FakeAudio.made.push(this);
  }
  play() {
    this.played++;
    return Promise.resolve();
  }
  pause() {
    this.paused = true;
  }
  end() {
    this.ended = true;
    this.onended?.();
  }
}

describe('the detail scanner', () => {
  beforeEach(() => {
    FakeAudio.made = [];
    vi.stubGlobal('Audio', FakeAudio);
  });
  afterEach(() => vi.unstubAllGlobals());

  const library = [
    { filepath: '/lib/Kick.WAV', filename: 'Kick.WAV', category_heuristic: 'Kick', note: 'C' },
    { filepath: '/lib/snare.wav', filename: 'snare.wav', category_heuristic: 'Snare', note: 'C' },
  ];
  const detail = { filepath: '/lib/kick.wav', filename: 'kick.wav', category_heuristic: 'Kick', note: 'C', duration: 60, analyzed_seconds: 30, waveform: [0.5, 1] };
  const engine = () =>
    fakeEngine({
      '/api/library/samples': () => json({ status: 'success', samples: library }),
      'POST /api/analyze-detail': ({ body }) =>
        (body as { filepath: string }).filepath === '/lib/kick.wav' ? json({ status: 'ok', detail }) : json({ error: 'File not found' }, 404),
    });
  const src = (path: string) => `${BASE}/api/play?filepath=${encodeURIComponent(path)}`;

  it('analyses a library sound, never matches it with itself, and plays a companion alone, together or in the pocket', async () => {
    engine();
    render(<DetailScannerView apiBaseUrl={BASE} />);
    fireEvent.change(await screen.findByPlaceholderText('Search your library (2 sounds)…'), { target: { value: '' } });
    fireEvent.change(screen.getByLabelText('Sound file'), { target: { value: '/lib/kick.wav' } });
    fireEvent.click(screen.getByRole('button', { name: /Scan & Match/ }));
    await screen.findByText('(first 30s of 60s)');
    // A tempo comes from the name, never from the sound: the tile says so.
    expect(screen.getByText('BPM (from the name)')).toBeInTheDocument();
    expect(screen.queryByText('Detected BPM')).toBeNull();
    const cards = screen.getAllByTestId('match-card');
    expect(cards).toHaveLength(1);
    expect(cards[0]).toHaveTextContent('snare.wav');

    fireEvent.click(screen.getByRole('button', { name: 'Companion' }));
    // CORS mode, so the request carries the page's origin
    expect(FakeAudio.made.map((a) => [a.src, a.played, a.crossOrigin])).toEqual([[src('/lib/snare.wav'), 1, 'anonymous']]);

    FakeAudio.made = [];
    fireEvent.click(screen.getByRole('button', { name: 'Dual Sync' }));
    const [a, b] = FakeAudio.made;
    expect([a.src, a.played, b.src, b.played, b.volume]).toEqual([src('/lib/kick.wav'), 1, src('/lib/snare.wav'), 1, 0.85]);
    expect(screen.getByRole('button', { name: 'Dual Sync' }).className).toMatch(/animate-pulse/);
    act(() => a.end());
    expect(screen.getByRole('button', { name: 'Dual Sync' }).className).toMatch(/animate-pulse/);
    act(() => b.end());
    expect(screen.getByRole('button', { name: 'Dual Sync' }).className).not.toMatch(/animate-pulse/);

    FakeAudio.made = [];
    vi.useFakeTimers();
    fireEvent.click(screen.getByRole('button', { name: 'Groove Pocket' }));
    const [p, q] = FakeAudio.made;
    expect([p.played, q.played]).toEqual([1, 0]);
    await act(async () => vi.advanceTimersByTime(239));
    expect(q.played).toBe(0);
    await act(async () => vi.advanceTimersByTime(1));
    expect(q.played).toBe(1);
  });

  it.each([
    ['/gone.wav', json({ error: 'File not found' }, 404), 'Analysis failed.'],
    ['/lib/broken.wav', json({ status: 'error', detail: 'Could not decode broken.wav.' }, 422), 'Could not decode broken.wav.'],
  ])('shows why %s has no result', async (path, reply, text) => {
    fakeEngine({
      '/api/library/samples': () => json({ status: 'success', samples: library }),
      'POST /api/analyze-detail': () => reply,
    });
    render(<DetailScannerView apiBaseUrl={BASE} />);
    fireEvent.change(screen.getByLabelText('Sound file'), { target: { value: path } });
    fireEvent.keyDown(screen.getByLabelText('Sound file'), { key: 'Enter' });
    expect(await screen.findByTestId('scanner-error')).toHaveTextContent(text);
    expect(screen.queryByTestId('scanner-result')).toBeNull();
  });

  it('applies only the latest analysis', async () => {
    const replies = new Map<string, (r: Response) => void>();
    fakeEngine({
      '/api/library/samples': () => json({ status: 'success', samples: [] }),
      'POST /api/analyze-detail': ({ body }) => new Promise<Response>((r) => replies.set((body as { filepath: string }).filepath, r)),
    });
    render(<DetailScannerView apiBaseUrl={BASE} />);
    const field = screen.getByLabelText('Sound file');
    fireEvent.change(field, { target: { value: '/one.wav' } });
    fireEvent.keyDown(field, { key: 'Enter' });
    fireEvent.change(field, { target: { value: '/two.wav' } });
    fireEvent.keyDown(field, { key: 'Enter' });
    await waitFor(() => expect(replies.size).toBe(2));
    await act(async () => replies.get('/two.wav')!(json({ status: 'ok', detail: { filepath: '/two.wav', filename: 'two.wav' } })));
    await act(async () => replies.get('/one.wav')!(json({ status: 'ok', detail: { filepath: '/one.wav', filename: 'one.wav' } })));
    expect(screen.getByRole('heading', { name: 'two.wav' })).toBeInTheDocument();
    expect(screen.queryByRole('heading', { name: 'one.wav' })).toBeNull();
  });
});
