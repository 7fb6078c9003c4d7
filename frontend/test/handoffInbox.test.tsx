import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';
import { act, fireEvent, render, screen, within } from '@testing-library/react';
import { AppFrame } from '../src/AppFrame';
import { HandoffInbox } from '../src/features/handoff/HandoffInbox';
import { NoticeHost } from '../src/ui/NoticeHost';
import {
  acceptedHandoff,
  acceptedLine,
  batchAsPolishedKit,
  filesLine,
  readHandoff,
  readPending,
  unreadableLine,
  withoutHandoff,
} from '../src/features/handoff/model';
import { resetNoticeCenterForTests } from '../src/ui/notices';
import { fakeEngine, json, type Handler } from './fakeEngine';

const BASE = 'http://127.0.0.1:8001';

const record = (id: string, extra: Record<string, unknown> = {}) => ({
  id,
  timestamp: 1,
  source_suite: 'Lustrebox',
  target_suite: 'Tessaloop',
  payload_type: 'sample_batch',
  title: `Enhanced Boom Bap Samples (${id})`,
  author: '',
  kit_name: 'Night Drive',
  vibe: 'Boom Bap',
  files: [
    { filepath: '/e/kick.wav', filename: 'kick.wav', instrument: 'Kick', category: 'Kick', pad_index: 0 },
    { filepath: '/e/snare.wav', filename: 'snare.wav', instrument: 'Snare', category: 'Snare', pad_index: 1 },
  ],
  status: 'pending',
  ...extra,
});

describe('the inbox rules', () => {
  it('a poll\'s reply replaces the list only when it is a success with a list', () => {
    expect(readPending(true, { status: 'success', pending: [record('a')], count: 1 })!.map((h) => h.id)).toEqual(['a']);
    expect(readPending(true, { status: 'success', pending: [] })).toEqual([]);
    expect(readPending(false, { status: 'success', pending: [record('a')] })).toBeUndefined();
    expect(readPending(true, { status: 'error', message: 'x' })).toBeUndefined();
    expect(readPending(true, { status: 'success' })).toBeUndefined();
    expect(readPending(true, null)).toBeUndefined();
  });

  it('a record without files reads "0 sample(s)"; accepted and dismissed records leave by id alone', () => {
    const bare = readHandoff({ id: 'x', title: 'Loose hits' });
    expect(filesLine(bare)).toBe('Loose hits · 0 sample(s) ready to load into active kit');
    expect(filesLine(readHandoff(record('b')))).toBe('Enhanced Boom Bap Samples (b) · 2 sample(s) ready to load into active kit');
    const list = ['a', 'b', 'c'].map((id) => readHandoff(record(id)));
    expect(withoutHandoff(list, 'b').map((h) => h.id)).toEqual(['a', 'c']);
    expect(withoutHandoff(list, 'zz')).toEqual(list);
  });

  it('an accepted batch becomes a polished kit whose files keep their pads', () => {
    const h = readHandoff(
      record('a', {
        files: [
          { filepath: '/e/kick.wav', filename: 'kick.wav', category: 'Kick', pad_index: 4 },
          { filepath: '/e/loose.wav', instrument: 'Perc' },
          { filepath: '' },
        ],
      }),
    );
    expect(batchAsPolishedKit(h, 77)).toEqual({
      kitName: 'Night Drive',
      timestamp: 77,
      samples: [
        { filepath: '/e/kick.wav', filename: 'kick.wav', pad_index: 4, category_heuristic: 'Kick' },
        { filepath: '/e/loose.wav', category_heuristic: 'Perc' },
      ],
    });
  });
});

describe('what an accept loads and says', () => {
  it('files the engine found gone are left out and named; the others keep their pads', () => {
    const offered = readHandoff(
      record('a', {
        files: [{ filepath: '/e/kick.wav' }, { filepath: '/e/gone.wav' }, { filepath: '/e/hat.wav', pad_index: 9 }, { filepath: '/e/clap.wav' }],
      }),
    );
    const reply = { status: 'success', accepted: { ...record('a'), status: 'accepted' }, missing_files: ['/e/gone.wav'] };
    const { handoff, missing } = acceptedHandoff(offered, reply);
    expect(handoff.files).toEqual([
      { filepath: '/e/kick.wav', pad_index: 0 },
      { filepath: '/e/hat.wav', pad_index: 9 },
      { filepath: '/e/clap.wav', pad_index: 3 },
    ]);
    expect(handoff.status).toBe('accepted');
    expect(acceptedLine(handoff, missing)).toBe(
      'Accepted handoff from Lustrebox; 1 offered file(s) no longer exist and were left out: gone.wav',
    );
    expect(acceptedLine(handoff, [])).toBe('Accepted handoff from Lustrebox');
  });

  it.each([
    ['a readable file', { status: 'success', pending: [], unreadable_manifest: null }, undefined],
    ['an older engine', { status: 'success', pending: [] }, undefined],
    [
      'an unreadable file',
      { unreadable_manifest: { reason: 'not a hand-off list' } },
      'Offers from another version of a suite could not be read (not a hand-off list).',
    ],
    ['no reason given', { unreadable_manifest: {} }, 'Offers from another version of a suite could not be read (unreadable hand-off file).'],
  ])('the unreadable-manifest line: %s', (_, body, line) => expect(unreadableLine(body)).toBe(line));
});

describe('HandoffInbox', () => {
  beforeEach(() => {
    resetNoticeCenterForTests();
    vi.useFakeTimers();
  });
  afterEach(() => {
    vi.useRealTimers();
  });

  const flush = () => act(async () => {
    for (let i = 0; i < 5; i++) await Promise.resolve();
  });

  const mount = (routes: Record<string, Handler>, onAccepted = vi.fn()) => {
    const e = fakeEngine(routes);
    const view = render(
      <>
        <HandoffInbox apiBaseUrl={BASE} onHandoffAccepted={onAccepted} />
        <NoticeHost />
      </>,
    );
    return { e, onAccepted, ...view };
  };
  const polls = (e: ReturnType<typeof fakeEngine>) => e.calls.filter((c) => c.path === '/api/handoff/pending');

  it('polls once at mount and every 4 s, for this studio, and not after unmount', async () => {
    const { e, unmount } = mount({ '/api/handoff/pending': () => json({ status: 'success', pending: [], count: 0 }) });
    await flush();
    expect(polls(e)).toHaveLength(1);
    expect(polls(e)[0].url.search).toBe('?target_suite=Tessaloop');
    await act(async () => vi.advanceTimersByTime(3999));
    expect(polls(e)).toHaveLength(1);
    await act(async () => vi.advanceTimersByTime(1));
    expect(polls(e)).toHaveLength(2);
    await act(async () => vi.advanceTimersByTime(8000));
    expect(polls(e)).toHaveLength(4);
    // the suite list is never asked for
    expect(e.calls.every((c) => c.path === '/api/handoff/pending')).toBe(true);
    unmount();
    await act(async () => vi.advanceTimersByTime(20000));
    expect(polls(e)).toHaveLength(4);
  });

  it('a failed poll keeps what was shown, and the next poll runs', async () => {
    let down = false;
    const { e } = mount({
      '/api/handoff/pending': () => {
        if (down) throw new TypeError('Failed to fetch');
        return json({ status: 'success', pending: [record('a')], count: 1 });
      },
    });
    await flush();
    expect(screen.getAllByTestId('handoff-banner')).toHaveLength(1);
    down = true;
    await act(async () => vi.advanceTimersByTime(4000));
    await flush();
    expect(screen.getAllByTestId('handoff-banner')).toHaveLength(1);
    await act(async () => vi.advanceTimersByTime(4000));
    expect(polls(e)).toHaveLength(3);
  });

  it('one banner per record, newest first, titles as plain text; nothing without records', async () => {
    let pending: unknown[] = [
      record('new', { source_suite: '<b>Lustrebox</b>', title: '<img src=x onerror=alert(1)>', files: [] }),
      record('old'),
    ];
    const { container } = mount({ '/api/handoff/pending': () => json({ status: 'success', pending, count: pending.length }) });
    await flush();
    const banners = screen.getAllByTestId('handoff-banner');
    expect(banners.map((b) => b.textContent)).toEqual([
      'Incoming Suite Handoff from <b>Lustrebox</b><img src=x onerror=alert(1)> · 0 sample(s) ready to load into active kitAccept into Kit',
      'Incoming Suite Handoff from LustreboxEnhanced Boom Bap Samples (old) · 2 sample(s) ready to load into active kitAccept into Kit',
    ]);
    expect(container.querySelector('img, b')).toBeNull();
    pending = [];
    await act(async () => vi.advanceTimersByTime(4000));
    await flush();
    expect(screen.queryByTestId('handoff-inbox')).toBeNull();
  });

  it('accept: the record leaves, the frame gets it and a notice names its suite; a refusal changes nothing', async () => {
    const log = vi.spyOn(console, 'error').mockImplementation(() => undefined);
    const { e, onAccepted } = mount({
      '/api/handoff/pending': () => json({ status: 'success', pending: [record('a'), record('gone')], count: 2 }),
      '/api/handoff/accept': ({ body }) =>
        (body as { id: string }).id === 'a'
          ? json({ status: 'success', accepted: { ...record('a'), status: 'accepted' } })
          : json({ status: 'error', message: "Handoff with id 'gone' not found" }),
    });
    await flush();
    const [first, second] = screen.getAllByTestId('handoff-banner');
    fireEvent.click(within(second).getByRole('button', { name: 'Accept into Kit' }));
    await flush();
    expect(screen.getAllByTestId('handoff-banner')).toHaveLength(2);
    expect(onAccepted).not.toHaveBeenCalled();

    fireEvent.click(within(first).getByRole('button', { name: 'Accept into Kit' }));
    await flush();
    expect(screen.getAllByTestId('handoff-banner')).toHaveLength(1);
    expect(onAccepted).toHaveBeenCalledTimes(1);
    expect(onAccepted.mock.calls[0][0]).toMatchObject({ id: 'a', payload_type: 'sample_batch', kit_name: 'Night Drive' });
    expect(screen.getByText('Accepted handoff from Lustrebox')).toBeInTheDocument();
    expect(e.bodies('/api/handoff/accept')).toEqual([{ id: 'gone' }, { id: 'a' }]);
    // the engine still reports it: the next poll brings it back
    await act(async () => vi.advanceTimersByTime(4000));
    await flush();
    expect(screen.getAllByTestId('handoff-banner')).toHaveLength(2);
    log.mockRestore();
  });

  it('an accept with files gone hands on only the rest and names the missing ones; an unreadable hand-off file is said', async () => {
    const { onAccepted } = mount({
      '/api/handoff/pending': () =>
        json({ status: 'success', pending: [record('a')], count: 1, unreadable_manifest: { reason: 'torn' } }),
      '/api/handoff/accept': () =>
        json({ status: 'success', accepted: { ...record('a'), status: 'accepted' }, missing_files: ['/e/snare.wav'] }),
    });
    await flush();
    expect(screen.getByTestId('handoff-unreadable')).toHaveTextContent('Offers from another version of a suite could not be read (torn).');
    fireEvent.click(screen.getByRole('button', { name: 'Accept into Kit' }));
    await flush();
    expect(onAccepted.mock.calls[0][0].files.map((f: { filepath: string }) => f.filepath)).toEqual(['/e/kick.wav']);
    expect(screen.getByText('Accepted handoff from Lustrebox; 1 offered file(s) no longer exist and were left out: snare.wav')).toBeInTheDocument();
    // with no offer left the line still shows
    expect(screen.getByTestId('handoff-unreadable')).toBeInTheDocument();
  });

  it('dismiss: the record leaves once the request completes, whatever the reply; a failed request keeps it', async () => {
    const log = vi.spyOn(console, 'error').mockImplementation(() => undefined);
    const { e } = mount({
      '/api/handoff/pending': () => json({ status: 'success', pending: [record('a'), record('b')], count: 2 }),
      '/api/handoff/dismiss': ({ body }) => {
        if ((body as { id: string }).id === 'b') throw new TypeError('Failed to fetch');
        return json({ status: 'error', message: 'whatever' });
      },
    });
    await flush();
    const [first, second] = screen.getAllByTestId('handoff-banner');
    fireEvent.click(within(second).getByTitle('Dismiss'));
    await flush();
    expect(screen.getAllByTestId('handoff-banner')).toHaveLength(2);
    expect(log).toHaveBeenCalledWith('Dismiss error:', expect.any(TypeError));
    fireEvent.click(within(first).getByTitle('Dismiss'));
    await flush();
    expect(screen.getAllByTestId('handoff-banner').map((b) => b.textContent)).toEqual([
      expect.stringContaining('Samples (b)'),
    ]);
    expect(e.bodies('/api/handoff/dismiss')).toEqual([{ id: 'b' }, { id: 'a' }]);
    log.mockRestore();
  });
});

describe('the frame and an accepted hand-off', () => {
  beforeEach(() => {
    resetNoticeCenterForTests();
    localStorage.setItem('mpc_pad_topography_onboarded_v1', 'true');
  });

  it('a sample batch opens the generate view on the received kit; another type only leaves the list', async () => {
    const pending = [record('batch'), record('pkg', { payload_type: 'expansion', source_suite: 'Cratewright', title: 'Collection' })];
    fakeEngine({
      '/api/session/boot-id': () => json({ status: 'success', boot_id: 'b1' }),
      '/api/handoff/pending': () => json({ status: 'success', pending, count: pending.length }),
      '/api/handoff/accept': ({ body }) => json({ status: 'success', accepted: { id: (body as { id: string }).id } }),
    });
    render(
      <>
        <AppFrame />
        <NoticeHost />
      </>,
    );
    const title = screen.getByTestId('topbar-title');
    // the section is closed at first; its inbox polls all the same
    const banners = await screen.findAllByTestId('handoff-banner');
    expect(banners[0]).not.toBeVisible();
    fireEvent.click(screen.getByRole('button', { name: /Studio connections & incoming samples/ }));
    fireEvent.click(within(banners[1]).getByRole('button', { name: 'Accept into Kit' }));
    await screen.findByText('Accepted handoff from Cratewright');
    expect(title).toHaveTextContent('Make a kit');
    fireEvent.click(within(banners[0]).getByRole('button', { name: 'Accept into Kit' }));
    await screen.findByText(/Received polished kit from Lustrebox! 2 pads updated/);
    expect(title).toHaveTextContent('Build your kit');
    expect(within(screen.getByTestId('pad-1')).getByText('✨ Polished')).toBeInTheDocument();
  });
});
