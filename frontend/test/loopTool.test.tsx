import { act, fireEvent, render, screen, waitFor, within } from '@testing-library/react';
import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';
import { LoopTransientTool } from '../src/features/kitTools/KitToolPlaceholders';
import {
  extractRequest,
  filterLibrary,
  isLoopLike,
  padPlacement,
  withHz,
  shiftTile,
  type ExtractTransientResult,
  type GroupId,
} from '../src/features/loopTool/model';
import { fakeEngine, json, type Handler } from './fakeEngine';

const BASE = 'http://engine';

class FakeAudio {
  src = '';
  crossOrigin: string | null = null;
  onended: (() => void) | null = null;
  onerror: (() => void) | null = null;
  play() {
    return Promise.resolve();
  }
  pause() {}
}
beforeEach(() => vi.stubGlobal('Audio', FakeAudio));
afterEach(() => vi.unstubAllGlobals());

const hit = (i: number, type = 'Kick') => ({
  slice_index: i,
  start_sample: i * 11000,
  duration_sec: 0.249,
  detected_type: type,
  detected_note: 'G3',
});

const result = (over: Partial<ExtractTransientResult> = {}): ExtractTransientResult => ({
  status: 'ok',
  output_path: '/out/Beat_Loop_Kick_C_+5st.wav',
  filename: 'Beat_Loop_Kick_C_+5st.wav',
  transient_type: 'Kick',
  detected_note: 'G3',
  detected_pitch_hz: 196.2,
  target_key: 'C',
  tuned_note: 'C4',
  tuned_pitch_hz: 261.6,
  semitones_shifted: 5,
  duration_sec: 0.187,
  ...over,
});

describe('the loop tool library list', () => {
  const s = (filename: string, more: Record<string, unknown> = {}) => ({ filepath: `/l/${filename}`, filename, ...more });

  it('calls a sound loop-like as the engine types it, never by its name or length alone', () => {
    const cases: [Record<string, unknown>, boolean][] = [
      [s('a.wav', { sample_type: 'loop' }), true],
      [s('a.wav', { category_heuristic: 'Loop' }), true],
      [s('Amen_BREAK.wav', { category_heuristic: 'Loop', sample_type: 'loop' }), true],
      [s('Crash Long.wav', { category_heuristic: 'Hihat', duration: 4, sample_type: 'one_shot' }), false],
      [s('Bloop Snare.wav', { category_heuristic: 'Snare', sample_type: 'one_shot' }), false],
      [s('Kick_01.wav', { category_heuristic: 'Kick', sample_type: 'one_shot' }), false],
    ];
    for (const [sound, loop] of cases) expect(isLoopLike(sound), JSON.stringify(sound)).toBe(loop);
  });

  it('keeps in each tab only its group, loops never in an instrument tab', () => {
    // The rows as the engine lists them: category and type are its answer.
    const library = [
      s('Beat_Loop.wav', { category_heuristic: 'Loop', sample_type: 'loop' }),
      s('Kick_Loop.wav', { category_heuristic: 'Kick', sample_type: 'loop' }),
      s('BD_Hard.wav', { category_heuristic: 'Kick' }),
      s('System Kick.wav', { category_heuristic: 'Kick', sample_type: 'one_shot' }),
      s('Sub_808.wav', { category_heuristic: 'Bass' }),
      s('808 Kick.wav', { category_heuristic: 'Kick' }),
      s('Clap_01.wav', { category_heuristic: 'Snare', perc_type: 'Clap' }),
      s('x.wav', { category_heuristic: 'Snare' }),
      s('hh_closed.wav', { category_heuristic: 'Hihat' }),
      s('Open_Hat.wav', { category_heuristic: 'Hihat', perc_type: 'Open Hat' }),
      s('Phat Chord.wav', { category_heuristic: 'Synth' }),
      s('x.wav', { category_heuristic: 'Percussion', perc_type: 'Shaker' }),
      s('Perc_Wood.wav', { category_heuristic: 'Percussion' }),
      s('Vocal_Chop.wav', { category_heuristic: 'Vocal' }),
      s('Plain.wav'),
    ];
    const tab = (g: GroupId) => filterLibrary(library, g, '').map((x) => `${x.filename}${x.perc_type ?? ''}`);
    expect(tab('loops')).toEqual(['Beat_Loop.wav', 'Kick_Loop.wav']);
    expect(tab('kicks')).toEqual(['BD_Hard.wav', 'System Kick.wav', '808 Kick.wav']);
    expect(tab('808')).toEqual(['Sub_808.wav']);
    expect(tab('snares')).toEqual(['Clap_01.wavClap', 'x.wav']);
    expect(tab('hats')).toEqual(['hh_closed.wav', 'Open_Hat.wavOpen Hat']);
    expect(tab('percs')).toEqual(['x.wavShaker', 'Perc_Wood.wav']);
    expect(tab('melodic')).toEqual(['Phat Chord.wav', 'Vocal_Chop.wav']);
    expect(tab('all')).toHaveLength(library.length);
  });

  it('searches name, category, percussion type and note, trimmed and in any case', () => {
    const library = [s('Kick_A.wav', { note: 'F#' }), s('b.wav', { category_heuristic: 'Snare' }), s('c.wav', { perc_type: 'Rim' })];
    const names = (q: string) => filterLibrary(library, 'all', q).map((x) => x.filename);
    expect(names('  KICK ')).toEqual(['Kick_A.wav']);
    expect(names('snare')).toEqual(['b.wav']);
    expect(names('rim')).toEqual(['c.wav']);
    expect(names('f#')).toEqual(['Kick_A.wav']);
    expect(names('   ')).toHaveLength(3);
  });

  it('lists at most the first 80 matches in library order', () => {
    const library = Array.from({ length: 120 }, (_, i) =>
      i % 3 === 0 ? s(`Kick_${i}.wav`, { category_heuristic: 'Kick' }) : s(`Loop_${i}.wav`, { category_heuristic: 'Loop' }),
    );
    const rows = filterLibrary(library, 'loops', '');
    expect(rows).toHaveLength(80);
    expect(rows[0].filename).toBe('Loop_1.wav');
    expect(rows[79].filename).toBe(library.filter((x) => x.filename.startsWith('Loop'))[79].filename);
  });

  it('shows the empty-list text when the library is empty, and loads nothing', async () => {
    const e = fakeEngine({ '/api/library/samples': () => json({ samples: [] }) });
    render(<LoopTransientTool isOpen onClose={() => undefined} apiBaseUrl={BASE} />);
    await screen.findByText('No sounds match filter. Try changing category or clearing search.');
    expect(screen.getByText(/\(0 Sounds Available\)/)).toBeInTheDocument();
    expect(e.calls.map((c) => c.path)).toEqual(['/api/library/samples']);
  });
});

describe('the placement a cut hit makes', () => {
  it('names the hit after its file and notes the signed shift', () => {
    const cases: [number, string, string][] = [
      [-2, 'Tuned to C4 (-2st)', '-2 st'],
      [0, 'Tuned to C4 (+0st)', '0 st'],
      [5, 'Tuned to C4 (+5st)', '+5 st'],
    ];
    for (const [st, notes, tile] of cases) {
      const p = padPlacement(result({ semitones_shifted: st, filename: 'Break_Kick_C.wav', output_path: '/o/Break_Kick_C.wav' }), 6);
      expect(p).toEqual({
        pad_index: 6,
        name: 'Break_Kick_C',
        filepath: '/o/Break_Kick_C.wav',
        dsp_notes: notes,
        category: 'Kick',
        note: 'C4',
        pitch_hz: 261.6,
      });
      expect(shiftTile(st)).toBe(tile);
    }
  });

  it('says so when an unpitched hit was not tuned', () => {
    const r = result({
      transient_type: 'Hihat',
      detected_note: '',
      detected_pitch_hz: null,
      tuned_note: '',
      tuned_pitch_hz: null,
      semitones_shifted: 0,
      auto_tuned: false,
      tuning_note: 'The Hihat hit has no clear pitch; it was not tuned to C.',
    });
    const p = padPlacement(r, 2);
    expect(p.dsp_notes).toBe('Not tuned: no clear pitch');
    expect(p.pitch_hz).toBeNull();
    expect(withHz(r.detected_note, r.detected_pitch_hz)).toBe('no pitch');
    expect(withHz('G1', 50.1)).toBe('G1 (50 Hz)');
  });

  it('sends a manual slice as "auto" with its index, a target alone without one', () => {
    const base = { path: '/l/a.wav', key: 'D', autoTune: false, pad: 4 };
    expect(extractRequest({ ...base, target: 'manual', slice: 2 })).toEqual({
      loop_path: '/l/a.wav',
      transient_type: 'auto',
      slice_index: 2,
      target_key: 'D',
      auto_tune: false,
      target_pad: 4,
    });
    expect(extractRequest({ ...base, target: 'hihat', slice: null })).not.toHaveProperty('slice_index');
  });
});

// A reply the test lets through when it chooses.
function later() {
  const waiting: { body: Record<string, unknown>; send: (r: Response) => void }[] = [];
  const handler: Handler = ({ body }) =>
    new Promise<Response>((send) => waiting.push({ body: body as Record<string, unknown>, send }));
  return { waiting, handler };
}

const LOOP = { filepath: '/l/Beat_Loop.wav', filename: 'Beat_Loop.wav', category_heuristic: 'Loop', note: 'C', duration: 2 };
const ONE_SHOT = { filepath: '/l/Kick_01.wav', filename: 'Kick_01.wav', category_heuristic: 'Kick', note: 'C', duration: 0.3 };

describe('the loop tool dialog', () => {
  it('opens on the first loop and cuts nothing until asked; cuts its kick in C, re-cuts in D, and places the hit', async () => {
    const e = fakeEngine({
      '/api/library/samples': () => json({ samples: [ONE_SHOT, LOOP] }),
      'POST /api/loop/analyze-transients': () => json({ status: 'ok', transients: [0, 1, 2].map((i) => hit(i)) }),
      'POST /api/loop/extract-transient': ({ body }) => {
        const key = (body as { target_key: string }).target_key;
        return json(result({ tuned_note: `${key}4`, filename: `Beat_Loop_Kick_${key}.wav`, output_path: `/o/Beat_Loop_Kick_${key}.wav` }));
      },
    });
    const placed = vi.fn();
    const onClose = vi.fn();
    render(<LoopTransientTool isOpen onClose={onClose} apiBaseUrl={BASE} currentKey="C" initialPadIndex={3} onPlaceOnPad={placed} />);
    await screen.findByText('3 Hits Detected');
    expect(e.bodies('/api/loop/analyze-transients')).toEqual([{ loop_path: '/l/Beat_Loop.wav' }]);
    // opening writes nothing: no hit is cut, none is offered to a pad
    expect(screen.getByRole('button', { name: 'Place on Pad 4' })).toBeDisabled();

    fireEvent.click(screen.getByRole('button', { name: 'C' }));
    await screen.findByText('C4 (262 Hz)');
    // requests are sent in order: a cut made on opening would stand before this one
    expect(e.bodies('/api/loop/extract-transient')).toHaveLength(1);
    expect(e.bodies('/api/loop/extract-transient')[0]).toMatchObject({ transient_type: 'kick', target_key: 'C', target_pad: 3 });

    fireEvent.click(screen.getByRole('button', { name: 'D' }));
    await screen.findByText('D4 (262 Hz)');
    expect(e.bodies('/api/loop/extract-transient')[1]).toMatchObject({ transient_type: 'kick', target_key: 'D', auto_tune: true });

    fireEvent.click(screen.getByRole('button', { name: 'Place on Pad 4' }));
    expect(placed).toHaveBeenCalledWith(expect.objectContaining({ pad_index: 3, name: 'Beat_Loop_Kick_D', note: 'D4' }));
    expect(onClose).toHaveBeenCalledOnce();
  });

  it('uses only the latest extraction reply, whatever order the replies arrive in', async () => {
    const extract = later();
    fakeEngine({
      '/api/library/samples': () => json({ samples: [LOOP] }),
      'POST /api/loop/analyze-transients': () => json({ status: 'ok', transients: [0, 1].map((i) => hit(i)) }),
      'POST /api/loop/extract-transient': extract.handler,
    });
    const placed = vi.fn();
    render(<LoopTransientTool isOpen onClose={() => undefined} apiBaseUrl={BASE} onPlaceOnPad={placed} />);
    await screen.findByText('2 Hits Detected');
    fireEvent.click(screen.getByRole('button', { name: 'C' }));
    fireEvent.click(screen.getByRole('button', { name: 'D' }));
    fireEvent.click(screen.getByRole('button', { name: /Hi-Hat/ }));
    expect(extract.waiting.map((w) => [w.body.target_key, w.body.transient_type, w.body.target_pad])).toEqual([
      ['C', 'kick', 0],
      ['D', 'kick', 0],
      ['D', 'hihat', 4],
    ]);
    const answer = (i: number) =>
      act(async () => {
        const w = extract.waiting[i];
        const name = `${w.body.transient_type}_${w.body.target_key}.wav`;
        w.send(json(result({ filename: name, output_path: `/o/${name}`, tuned_note: String(w.body.target_key) })));
      });
    await answer(2);
    await answer(0);
    await answer(1);
    const place = await screen.findByRole('button', { name: 'Place on Pad 5' });
    expect(place).toBeEnabled();
    fireEvent.click(place);
    expect(placed).toHaveBeenCalledWith(expect.objectContaining({ pad_index: 4, name: 'hihat_D', filepath: '/o/hihat_D.wav' }));
  });

  it('keeps the hits of the sound loaded last when an earlier analysis answers late', async () => {
    const analyse = later();
    fakeEngine({
      '/api/library/samples': () => json({ samples: [LOOP, ONE_SHOT] }),
      'POST /api/loop/analyze-transients': analyse.handler,
      'POST /api/loop/extract-transient': () => json(result()),
    });
    render(<LoopTransientTool isOpen onClose={() => undefined} apiBaseUrl={BASE} />);
    await waitFor(() => expect(analyse.waiting).toHaveLength(1));
    fireEvent.click(screen.getByRole('tab', { name: 'All' }));
    fireEvent.click(screen.getByText('Kick_01.wav'));
    expect(analyse.waiting[1].body).toEqual({ loop_path: '/l/Kick_01.wav' });
    await act(async () => analyse.waiting[1].send(json({ status: 'ok', transients: [hit(0), hit(1)] })));
    await act(async () => analyse.waiting[0].send(json({ status: 'ok', transients: [0, 1, 2, 3, 4].map((i) => hit(i)) })));
    expect(await screen.findByText('2 Hits Detected')).toBeInTheDocument();
    expect(screen.queryByText('5 Hits Detected')).toBeNull();
    expect(screen.getByText('Loaded:').parentElement).toHaveTextContent('Kick_01.wav');
  });

  it('cuts a sound of one hit whole, and a sound of none with the current target, once asked', async () => {
    for (const [hits, type, count] of [
      [[hit(0)], 'oneshot', '1 Hit Detected'],
      [[], 'kick', null],
    ] as const) {
      const e = fakeEngine({
        '/api/library/samples': () => json({ samples: [LOOP] }),
        'POST /api/loop/analyze-transients': () => json({ status: 'ok', transients: hits }),
        'POST /api/loop/extract-transient': () => json(result({ all_transients: [] })),
      });
      const view = render(<LoopTransientTool isOpen onClose={() => undefined} apiBaseUrl={BASE} />);
      await waitFor(() => expect(e.bodies('/api/loop/analyze-transients')).toHaveLength(1));
      // the analysis is over once the loaded loop reads ACTIVE; only then does a key cut
      await screen.findByText('ACTIVE');
      if (count) expect(screen.getByText(count)).toBeInTheDocument();
      await act(async () => new Promise((r) => setTimeout(r, 20)));
      expect(e.bodies('/api/loop/extract-transient')).toEqual([]);
      fireEvent.click(screen.getByRole('button', { name: 'C' }));
      await waitFor(() => expect(e.bodies('/api/loop/extract-transient')).toHaveLength(1));
      const body = e.bodies('/api/loop/extract-transient')[0];
      expect(body.transient_type).toBe(type);
      expect(body).not.toHaveProperty('slice_index');
      if (count) await screen.findByText(count);
      const oneShot = screen.getByRole('button', { name: /Full One-Shot/ });
      expect(oneShot).toHaveAttribute('aria-pressed', String(type === 'oneshot'));
      view.unmount();
    }
  });

  it('shows slices only in manual mode with hits; slice 3 is cut as "auto" with index 2', async () => {
    const analyse = later();
    const e = fakeEngine({
      '/api/library/samples': () => json({ samples: [LOOP] }),
      'POST /api/loop/analyze-transients': analyse.handler,
      'POST /api/loop/extract-transient': () => json(result()),
    });
    render(<LoopTransientTool isOpen onClose={() => undefined} apiBaseUrl={BASE} />);
    await waitFor(() => expect(analyse.waiting).toHaveLength(1));
    fireEvent.click(screen.getByRole('button', { name: /Manual Slices/ }));
    expect(screen.queryByText(/Select Detected Transient Slice/)).toBeNull();
    expect(e.bodies('/api/loop/extract-transient')).toHaveLength(0);

    const types = ['Kick', 'Hihat', 'Snare', 'Hihat'];
    await act(async () => analyse.waiting[0].send(json({ status: 'ok', transients: types.map((t, i) => hit(i, t)) })));
    await screen.findByText('Select Detected Transient Slice (4 Found)');
    // the analysis cuts nothing; the chosen slice is cut
    expect(e.bodies('/api/loop/extract-transient')).toHaveLength(0);
    const third = screen.getByRole('button', { name: /^Slice 3/ });
    expect(within(third).getByText('Snare')).toBeInTheDocument();
    expect(third).toHaveTextContent('249ms');
    fireEvent.click(third);
    await waitFor(() => expect(e.bodies('/api/loop/extract-transient')).toHaveLength(1));
    expect(e.bodies('/api/loop/extract-transient')[0]).toMatchObject({ transient_type: 'auto', slice_index: 2 });
    expect(third).toHaveAttribute('aria-pressed', 'true');
  });

  it('puts every failure in the error box and stays usable', async () => {
    let analyseFails = true;
    fakeEngine({
      '/api/library/samples': () => json({ samples: [LOOP] }),
      'POST /api/loop/analyze-transients': () =>
        analyseFails ? json({ status: 'error', detail: 'Loop file does not exist' }) : json({ status: 'ok', transients: [hit(0), hit(1)] }),
      'POST /api/loop/extract-transient': () => json({ status: 'error' }),
      '/api/pick-file': () => Promise.reject(new TypeError('Failed to fetch')),
    });
    const onClose = vi.fn();
    render(<LoopTransientTool isOpen onClose={onClose} apiBaseUrl={BASE} />);
    expect(await screen.findByRole('alert')).toHaveTextContent('Error: Loop file does not exist');
    analyseFails = false;
    fireEvent.click(screen.getAllByTestId('loop-library-row')[0]);
    await screen.findByText('2 Hits Detected');
    fireEvent.click(screen.getByRole('button', { name: 'C' }));
    expect(await screen.findByRole('alert')).toHaveTextContent('Failed to extract transient.');
    fireEvent.click(screen.getByRole('button', { name: 'Or Pick External File...' }));
    expect(await screen.findByText('Failed to open file picker.')).toBeInTheDocument();
    // no hit was cut: placing is not offered; Cancel closes
    expect(screen.getByRole('button', { name: 'Place on Pad 1' })).toBeDisabled();
    fireEvent.click(screen.getByRole('button', { name: 'Cancel' }));
    expect(onClose).toHaveBeenCalledOnce();
  });

  it('without a pad callback, placing only closes; the hit survives a close', async () => {
    fakeEngine({
      '/api/library/samples': () => json({ samples: [LOOP] }),
      'POST /api/loop/analyze-transients': () => json({ status: 'ok', transients: [hit(0), hit(1)] }),
      'POST /api/loop/extract-transient': () => json(result({ semitones_shifted: -2 })),
    });
    const onClose = vi.fn();
    const view = render(<LoopTransientTool isOpen onClose={onClose} apiBaseUrl={BASE} />);
    await screen.findByText('2 Hits Detected');
    fireEvent.click(screen.getByRole('button', { name: 'C' }));
    await screen.findByText('-2 st');
    fireEvent.click(screen.getByRole('button', { name: 'Place on Pad 1' }));
    expect(onClose).toHaveBeenCalledOnce();
    view.rerender(<LoopTransientTool isOpen={false} onClose={onClose} apiBaseUrl={BASE} />);
    expect(screen.queryByRole('dialog')).toBeNull();
    view.rerender(<LoopTransientTool isOpen onClose={onClose} apiBaseUrl={BASE} />);
    expect(await screen.findByText('-2 st')).toBeInTheDocument();
    expect(screen.getByRole('button', { name: 'Audition Tuned Hit' })).toBeInTheDocument();
  });
});
