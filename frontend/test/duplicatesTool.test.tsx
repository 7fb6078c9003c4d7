import { act, fireEvent, render, screen, waitFor, within } from '@testing-library/react';
import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';
import { DuplicatesTool } from '../src/features/kitTools/KitToolPlaceholders';
import { kitScanRecord, type DuplicateScanReport, type DuplicateSoundItem } from '../src/features/duplicates/model';
import { resetNoticeCenterForTests, subscribeNotices, type Notice } from '../src/ui/notices';
import { fakeEngine, json, type Handler } from './fakeEngine';

const BASE = 'http://engine';

class FakeAudio {
  static sources: string[] = [];
  src = '';
  crossOrigin: string | null = null;
  onended: (() => void) | null = null;
  onerror: (() => void) | null = null;
  play() {
    FakeAudio.sources.push(this.src);
    return Promise.resolve();
  }
  pause() {}
}
beforeEach(() => {
  FakeAudio.sources = [];
  vi.stubGlobal('Audio', FakeAudio);
  resetNoticeCenterForTests();
});
afterEach(() => vi.unstubAllGlobals());

const VIBES = [
  { id: 'vintage_12bit', name: 'Vintage 12-Bit MPC Grit', badge: '12-Bit Lo-Fi', icon: 'Disc' },
  { id: 'tube_drive', name: 'Warm Tube Overdrive', badge: 'Warm Tube', icon: 'Flame' },
];

const sound = (filepath: string, pad: number | null, more: Partial<DuplicateSoundItem> = {}): DuplicateSoundItem => ({
  filepath,
  filename: filepath.split('/').pop()!,
  category: 'Kick',
  duration: 0.4321,
  note: 'C',
  brightness: 1234.4,
  pad_index: pad,
  ...more,
});

const report = (groups: DuplicateScanReport['groups'], scanned = 16): DuplicateScanReport => ({
  total_scanned: scanned,
  duplicate_groups_count: groups.length,
  total_duplicates_found: groups.reduce((n, g) => n + g.duplicates.length, 0),
  groups,
});

// One original on pad 3 with its copy on pad 7, as the kit scan reports them.
const KIT_REPORT = report([
  {
    group_id: 'dup_grp_1',
    match_type: 'Exact Binary Match',
    similarity_score: 1,
    original: sound('/k/Kick.wav', 2),
    duplicates: [sound('/k/Kick.wav', 6)],
  },
]);

const MORPH = {
  status: 'ok',
  output_path: '/m/Kick_Vibe_tube_drive.wav',
  filename: 'Kick_Vibe_tube_drive.wav',
  tweak_vibe: 'tube_drive',
  applied_notes: 'Tube saturation',
  note: 'C#',
  pitch_hz: 69.3,
};

function engine(routes: Record<string, Handler> = {}) {
  return fakeEngine({
    '/api/duplicates/tweak-vibes': () => json({ status: 'ok', vibes: VIBES }),
    'POST /api/duplicates/scan-kit': () => json(KIT_REPORT),
    '/api/duplicates/scan-library': () => json(report([])),
    'POST /api/duplicates/tweak-morph': () => json(MORPH),
    ...routes,
  });
}

function notices() {
  let latest: readonly Notice[] = [];
  subscribeNotices((n) => (latest = n));
  return () => latest;
}

const PADS = [{ filepath: '/k/Kick.wav', name: 'Kick', instrument_category: 'Kick', peak_db: -3, rms_db: -18 }];

describe('the record a kit pad is scanned as', () => {
  it('fills what a pad lacks and keeps its own loudness', () => {
    expect(kitScanRecord({ filepath: '/k/x.wav' }, 1)).toEqual({
      filepath: '/k/x.wav',
      filename: 'Pad_2.wav',
      category_heuristic: 'Percussion',
      duration: 0.4,
      sample_rate: 44100,
      channels: 2,
      bit_depth: 16,
      bpm: 120,
      note: 'C',
      brightness: 2000,
      peak_db: -0.5,
      rms_db: -12,
      rating: 1,
      pad_index: 1,
    });
    const own = kitScanRecord(
      {
        filepath: '/k/y.wav',
        filename: 'y.wav',
        category_heuristic: 'Snare',
        perc_type: 'Rim',
        duration: 0.2,
        note: 'D',
        pitch_hz: 146.8,
        brightness: 3100,
        peak_db: -4.5,
        rms_db: -20,
        pad_index: 9,
        sample_rate: 48000,
      },
      0,
    );
    expect(own).toMatchObject({
      filename: 'y.wav',
      category_heuristic: 'Snare',
      perc_type: 'Rim',
      duration: 0.2,
      note: 'D',
      pitch_hz: 146.8,
      brightness: 3100,
      peak_db: -4.5,
      rms_db: -20,
      pad_index: 9,
      sample_rate: 44100,
    });
    // a pad's own name and category come before the file's
    expect(kitScanRecord({ filepath: '/k/z.wav', name: 'Zed', filename: 'z.wav', instrument_category: 'Clap', category_heuristic: 'Snare' }, 0)).toMatchObject({
      filename: 'Zed',
      category_heuristic: 'Clap',
    });
  });
});

describe('the duplicates tool', () => {
  it('audits the kit: group texts, pad tags, and a variation applied to the copy\'s pad', async () => {
    const e = engine();
    const replaced = vi.fn();
    const refreshed = vi.fn();
    render(
      <DuplicatesTool isOpen onClose={() => undefined} apiBaseUrl={BASE} mode="kit" kitSamples={PADS} onKitSampleReplaced={replaced} onLibraryRefreshed={refreshed} />,
    );
    await screen.findByText('Exact Binary Match (100% Match)');
    expect(e.bodies('/api/duplicates/scan-kit')[0].samples).toEqual([kitScanRecord(PADS[0], 0)]);
    expect(screen.getByText('KIT PAD AUDIT')).toBeInTheDocument();
    expect(screen.getByText('Duplicate Group (2 sounds)')).toBeInTheDocument();
    expect(screen.getByText('PAD 3 • ORIGINAL')).toBeInTheDocument();
    expect(screen.getByText('PAD 7 • DUPLICATE')).toBeInTheDocument();
    expect(screen.getByText('432ms • Note: C')).toBeInTheDocument();
    expect(screen.getByText('1234 Hz')).toBeInTheDocument();
    expect(screen.getByText('1 redundant duplicate sounds discovered')).toBeInTheDocument();

    // choosing a vibe tweaks at once with it
    await waitFor(() => expect(screen.getAllByRole('option')).toHaveLength(2));
    fireEvent.change(screen.getByLabelText('Tweak vibe'), { target: { value: 'tube_drive' } });
    await screen.findByText('NEW MORPHED VARIATION');
    expect(e.bodies('/api/duplicates/tweak-morph')).toEqual([{ filepath: '/k/Kick.wav', tweak_vibe: 'tube_drive', target_pad: 6 }]);
    expect(FakeAudio.sources.at(-1)).toBe(`${BASE}/api/play?filepath=${encodeURIComponent(MORPH.output_path)}`);

    fireEvent.click(screen.getByRole('button', { name: 'Apply & Replace Duplicate' }));
    expect(replaced).toHaveBeenCalledWith(6, {
      pad_index: 6,
      name: 'Kick_Vibe_tube_drive',
      filepath: '/m/Kick_Vibe_tube_drive.wav',
      dsp_notes: 'Morphed • tube_drive (Tube saturation)',
      instrument_category: 'Kick',
      category: 'Kick',
      note: 'C#',
      pitch_hz: 69.3,
    });
    expect(screen.getByText('Morphed into tube_drive')).toBeInTheDocument();
    expect(refreshed).toHaveBeenCalledOnce();
  });

  it('swaps a copy for a fresh sound of its category and hands it to the pad', async () => {
    const replacement = { filepath: '/l/Kick_Fresh.wav', filename: 'Kick_Fresh.wav', note: 'A', peak_db: -0.5 };
    const e = engine({ 'POST /api/duplicates/resolve': () => json({ status: 'ok', action: 'swap', replacement, target_pad: 6 }) });
    const replaced = vi.fn();
    render(<DuplicatesTool isOpen onClose={() => undefined} apiBaseUrl={BASE} mode="kit" kitSamples={PADS} onKitSampleReplaced={replaced} />);
    fireEvent.click(await screen.findByRole('button', { name: 'Swap Fresh' }));
    await screen.findByText('Swapped with Kick_Fresh.wav');
    expect(e.bodies('/api/duplicates/resolve')).toEqual([
      { action: 'swap', original_path: '/k/Kick.wav', duplicate_path: '/k/Kick.wav', target_pad: 6 },
    ]);
    expect(replaced).toHaveBeenCalledWith(6, {
      pad_index: 6,
      name: 'Kick_Fresh',
      filepath: '/l/Kick_Fresh.wav',
      dsp_notes: 'Swapped with fresh Kick from library',
      instrument_category: 'Kick',
      category: 'Kick',
      note: 'A',
      pitch_hz: null,
    });
  });

  it('warns when no alternative exists and leaves the copy open to try again', async () => {
    const shown = notices();
    engine({
      'POST /api/duplicates/resolve': () => json({ status: 'error', detail: 'No fresh alternative sound found for category Kick' }),
    });
    render(<DuplicatesTool isOpen onClose={() => undefined} apiBaseUrl={BASE} mode="kit" kitSamples={PADS} onKitSampleReplaced={vi.fn()} />);
    fireEvent.click(await screen.findByRole('button', { name: 'Swap Fresh' }));
    await waitFor(() =>
      expect(shown()).toEqual([
        expect.objectContaining({ kind: 'warning', title: "Couldn't swap that sound", detail: 'No fresh alternative sound found for category Kick' }),
      ]),
    );
    expect(screen.getByRole('button', { name: 'Swap Fresh' })).toBeInTheDocument();
  });

  it('audits the library: no pads, removal by the copy\'s path, keep sends nothing until the next scan', async () => {
    const library = report(
      [
        {
          group_id: 'dup_grp_1',
          match_type: 'Acoustic Twin (Same Frequency & Envelope)',
          similarity_score: 0.96,
          original: sound('/l/a/Kick.wav', null),
          duplicates: [sound('/l/b/Kick.wav', null), sound('/l/c/Kick.wav', null)],
        },
      ],
      1200,
    );
    let removal: Record<string, unknown> = { status: 'ok', action: 'delete', message: 'Removed duplicate /l/b/Kick.wav from library database' };
    const e = engine({
      '/api/duplicates/scan-library': () => json(library),
      'POST /api/duplicates/resolve': () => json(removal),
    });
    const replaced = vi.fn();
    const refreshed = vi.fn();
    // kit mode without pads audits the library
    render(
      <DuplicatesTool isOpen onClose={() => undefined} apiBaseUrl={BASE} mode="kit" kitSamples={[]} onKitSampleReplaced={replaced} onLibraryRefreshed={refreshed} />,
    );
    await screen.findByText('Acoustic Twin (Same Frequency & Envelope) (96% Match)');
    expect(e.bodies('/api/duplicates/scan-kit')).toHaveLength(0);
    expect(screen.getByText('1,200')).toBeInTheDocument();
    expect(screen.getByText('Duplicate Group (3 sounds)')).toBeInTheDocument();
    expect(screen.getByText('PRIMARY / KEEP')).toBeInTheDocument();
    expect(screen.getAllByText('DUPLICATE COPY')).toHaveLength(2);

    const [first, second] = screen.getAllByTestId('duplicate');
    fireEvent.click(within(first).getByRole('button', { name: 'Remove duplicate from library' }));
    await within(first).findByText('Removed from library database');
    expect(e.bodies('/api/duplicates/resolve')).toEqual([
      { action: 'delete', original_path: '/l/b/Kick.wav', duplicate_path: '/l/b/Kick.wav' },
    ]);
    expect(refreshed).toHaveBeenCalledOnce();

    const sent = e.calls.length;
    fireEvent.click(within(second).getByRole('button', { name: 'Keep Both' }));
    expect(within(second).getByText('Kept as-is')).toBeInTheDocument();
    expect(e.calls.length).toBe(sent);

    // a variation of a sound without a pad goes nowhere but the library
    fireEvent.click(screen.getByRole('button', { name: 'Re-scan' }));
    await screen.findByRole('button', { name: 'Re-scan' });
    const again = (await screen.findAllByTestId('duplicate'))[0];
    expect(screen.queryByText('Kept as-is')).toBeNull();
    fireEvent.click(within(again).getByRole('button', { name: 'Tweak & Audition' }));
    fireEvent.click(await within(again).findByRole('button', { name: 'Apply & Replace Duplicate' }));
    expect(e.bodies('/api/duplicates/tweak-morph')).toEqual([{ filepath: '/l/b/Kick.wav', tweak_vibe: 'vintage_12bit' }]);
    expect(replaced).not.toHaveBeenCalled();

    // a removal the library does not confirm is an error notice
    const shown = notices();
    removal = { status: 'error', detail: 'Could not update the library: disk I/O error' };
    fireEvent.click(within(screen.getAllByTestId('duplicate')[1]).getByRole('button', { name: 'Remove duplicate from library' }));
    await waitFor(() =>
      expect(shown()).toEqual([
        expect.objectContaining({ kind: 'error', title: "Couldn't remove the duplicate", detail: 'Could not update the library: disk I/O error' }),
      ]),
    );
  });

  it('names each duplicate by its own match: a byte copy and a twin in one group', async () => {
    const library = report([
      {
        group_id: 'dup_grp_1',
        match_type: 'Acoustic Twin (Same Frequency & Envelope)',
        similarity_score: 1,
        original: sound('/l/a/Kick.wav', null, { match_type: null, similarity_score: null }),
        duplicates: [
          sound('/l/b/Kick copy.wav', null, { match_type: 'Exact Binary Match', similarity_score: 1 }),
          sound('/l/c/Kick 2.wav', null, { match_type: 'Acoustic Twin (Same Frequency & Envelope)', similarity_score: 0.94 }),
        ],
      },
    ]);
    engine({ '/api/duplicates/scan-library': () => json(library) });
    render(<DuplicatesTool isOpen onClose={() => undefined} apiBaseUrl={BASE} />);
    const [copy, twin] = await screen.findAllByTestId('duplicate');
    expect(within(copy).getByTestId('duplicate-match')).toHaveTextContent(/^Exact Binary Match \(100% Match\)$/);
    expect(within(twin).getByTestId('duplicate-match')).toHaveTextContent(
      /^Acoustic Twin \(Same Frequency & Envelope\) \(94% Match\)$/,
    );
    // the group keeps its own line: the kind of its last duplicate, the best score
    expect(screen.getByText('Acoustic Twin (Same Frequency & Envelope) (100% Match)')).toBeInTheDocument();
  });

  it('says so when every sound is unique, and keeps the last report when a scan fails', async () => {
    let fail = false;
    engine({
      '/api/duplicates/scan-library': () => (fail ? Promise.reject(new TypeError('Failed to fetch')) : json(report([], 40))),
    });
    const error = vi.spyOn(console, 'error').mockImplementation(() => undefined);
    render(<DuplicatesTool isOpen onClose={() => undefined} apiBaseUrl={BASE} />);
    await screen.findByText('Zero Duplicate Sounds Detected!');
    expect(screen.getByText('LIBRARY AUDIT')).toBeInTheDocument();
    expect(
      screen.getByText('Every sound in your library is completely unique with distinct acoustic timbre and frequency footprint.'),
    ).toBeInTheDocument();
    expect(screen.getByText('All sounds unique')).toBeInTheDocument();
    fail = true;
    fireEvent.click(screen.getByRole('button', { name: 'Re-scan' }));
    await waitFor(() => expect(error).toHaveBeenCalledWith('Duplicate scan failed:', expect.anything()));
    await screen.findByRole('button', { name: 'Re-scan' });
    expect(screen.getByText('40')).toBeInTheDocument();
    expect(screen.getByText('Zero Duplicate Sounds Detected!')).toBeInTheDocument();
  });

  it('scans again on every opening and forgets the resolutions', async () => {
    const e = engine();
    const props = { onClose: () => undefined, apiBaseUrl: BASE, mode: 'kit' as const, kitSamples: PADS, onKitSampleReplaced: vi.fn() };
    const view = render(<DuplicatesTool isOpen {...props} />);
    fireEvent.click(await screen.findByRole('button', { name: 'Keep Both' }));
    expect(screen.getByText('Kept as-is')).toBeInTheDocument();
    view.rerender(<DuplicatesTool isOpen={false} {...props} />);
    expect(screen.queryByRole('dialog')).toBeNull();
    await act(async () => view.rerender(<DuplicatesTool isOpen {...props} />));
    await screen.findByRole('button', { name: 'Keep Both' });
    expect(e.bodies('/api/duplicates/scan-kit')).toHaveLength(2);
    expect(e.calls.filter((c) => c.path === '/api/duplicates/tweak-vibes')).toHaveLength(1);
  });
});
