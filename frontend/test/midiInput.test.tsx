// The input hook against a stubbed engine (device list, poll, selection), a
// fake EventSource and fake Web MIDI, on fake timers.
import { act, renderHook } from '@testing-library/react';
import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';
import { useMidiInput, type PadCallback } from '../src/features/midi/useMidiInput';
import { fakeEngine, json } from './fakeEngine';

const BASE = 'http://127.0.0.1:8001';

class FakeEventSource {
  static all: FakeEventSource[] = [];
  onmessage: ((ev: MessageEvent) => void) | null = null;
  onerror: (() => void) | null = null;
  closed = false;
  constructor(public url: string) {
    FakeEventSource.all.push(this);
  }
  emit(data: unknown) {
    this.onmessage?.({ data: typeof data === 'string' ? data : JSON.stringify(data) } as MessageEvent);
  }
  fail() {
    this.onerror?.();
  }
  close() {
    this.closed = true;
  }
}

const note = (n: number, velocity = 100, device = 'MiniLab mkII', type = 'note_on') => ({
  event_type: type,
  note: n,
  velocity,
  channel: 1,
  device_name: device,
  timestamp_ms: Date.now(),
});

let devices: unknown[] = [];
let pollEvents: unknown[] = [];

function engine() {
  return fakeEngine({
    '/api/midi/devices': () => json({ status: 'success', devices, active_filter: 'all' }),
    '/api/midi/poll': () => json({ status: 'success', events: pollEvents }),
    '/api/midi/select': () => json({ status: 'success', connected_count: 0, active_filter: 'x' }),
  });
}

const flush = () => act(async () => void (await vi.advanceTimersByTimeAsync(0)));
const advance = (ms: number) => act(async () => void (await vi.advanceTimersByTimeAsync(ms)));
const stream = () => FakeEventSource.all[FakeEventSource.all.length - 1];

beforeEach(() => {
  vi.useFakeTimers();
  vi.setSystemTime(1_700_000_000_000);
  FakeEventSource.all = [];
  (globalThis as { EventSource?: unknown }).EventSource = FakeEventSource;
  devices = [];
  pollEvents = [];
});

afterEach(() => {
  vi.useRealTimers();
  delete (globalThis as { EventSource?: unknown }).EventSource;
  delete (navigator as { requestMIDIAccess?: unknown }).requestMIDIAccess;
});

describe('hits from the engine stream', () => {
  it('de-duplicates a note within 15 ms, scales velocities and ignores what is not a note-on', async () => {
    engine();
    const hits: Array<[number, number, number]> = [];
    const { result } = renderHook(() => useMidiInput((p, v, n) => hits.push([p, v, n]), BASE));
    await flush();
    const es = stream();
    expect(es.url).toBe(`${BASE}/api/midi/events`);

    act(() => es.emit(note(36, 127)));
    expect(result.current.activePad).toBe(0);
    expect(result.current.lastNoteName).toBe('[MiniLab] C2');
    expect(result.current.lastVelocity127).toBe(127);
    await advance(10);
    act(() => es.emit(note(36, 127))); // 10 ms later: the same note once
    await advance(6);
    act(() => es.emit(note(36, 1))); // 16 ms after the accepted one
    await advance(1);
    act(() => es.emit(note(38, 64)));
    await advance(1);
    act(() => es.emit(note(39, 64))); // a different note 1 ms later
    act(() => {
      es.emit(note(40, 0));
      es.emit(note(41, 100, 'x', 'note_off'));
      es.emit(note(42, 100, 'x', 'cc'));
      es.emit('not json');
    });
    expect(hits).toEqual([
      [0, 1, 36],
      [0, 0.1, 36],
      [2, 64 / 127, 38],
      [3, 64 / 127, 39],
    ]);
    await advance(160);
    expect(result.current.activePad).toBeNull();

    act(() => result.current.setFullLevel(true));
    act(() => es.emit(note(50, 20, '')));
    expect(hits.at(-1)).toEqual([14, 1, 50]);
    expect(result.current.lastVelocity127).toBe(127);
    expect(result.current.lastNoteName).toBe('D3');
  });

  it('selects a MiniLab by itself without telling the engine; a choice is sent as given or as "all"', async () => {
    const eng = engine();
    devices = [
      { id: '0', name: 'Midi Through', manufacturer: '' },
      { id: '1', name: 'Arturia MINILAB mkII', manufacturer: 'Arturia' },
    ];
    const { result } = renderHook(() => useMidiInput(undefined, BASE));
    await flush();
    await flush();
    expect(result.current.selectedDeviceId).toBe('1');
    expect(result.current.mappingMode).toBe('mpc');
    expect(result.current.devices[0].manufacturer).toBe('Hardware MIDI');
    expect(result.current.connectedDevices).toEqual(['Midi Through', 'Arturia MINILAB mkII']);
    expect(eng.bodies('/api/midi/select')).toEqual([]);

    act(() => result.current.setSelectedDeviceId('keyboard'));
    act(() => result.current.setSelectedDeviceId(null));
    await flush();
    expect(eng.bodies('/api/midi/select')).toEqual([{ device_id: 'keyboard' }, { device_id: 'all' }]);
    expect(eng.calls.find((c) => c.path === '/api/midi/select')).toBeTruthy();
  });

  it('shares one stream among the instances and closes it with the last', async () => {
    engine();
    const a: number[] = [];
    const b: number[] = [];
    const first = renderHook(() => useMidiInput((p) => a.push(p), BASE));
    const second = renderHook(() => useMidiInput((p) => b.push(p), BASE));
    await flush();
    expect(FakeEventSource.all).toHaveLength(1);
    act(() => stream().emit(note(37)));
    expect([a, b]).toEqual([[1], [1]]);
    first.unmount();
    expect(stream().closed).toBe(false);
    second.unmount();
    expect(stream().closed).toBe(true);
  });
});

describe('the poll after a stream error', () => {
  it('polls every 80 ms from the start of the run and never replays older events', async () => {
    const eng = engine();
    const hits: number[] = [];
    renderHook(() => useMidiInput((p, _v, n) => hits.push(n), BASE));
    await flush();
    const t0 = Date.now();
    await advance(200);
    expect(eng.calls.filter((c) => c.path === '/api/midi/poll')).toHaveLength(0);

    pollEvents = [
      { ...note(36), timestamp_ms: t0 - 5 }, // before the run
      { ...note(37), timestamp_ms: t0 + 100 },
      { ...note(38, 100, 'x', 'cc'), timestamp_ms: t0 + 150 },
    ];
    act(() => {
      stream().fail();
      stream().fail(); // a second error starts no second poll
    });
    await advance(80);
    const polls = () => eng.calls.filter((c) => c.path === '/api/midi/poll');
    expect(polls()).toHaveLength(1);
    expect(polls()[0].url.searchParams.get('since')).toBe(String(t0));
    expect(hits).toEqual([37]);

    // the same reply again: nothing new past the newest stamp seen
    await advance(80);
    expect(polls()).toHaveLength(2);
    expect(polls()[1].url.searchParams.get('since')).toBe(String(t0 + 150));
    expect(hits).toEqual([37]);
  });

  it('follows the engine cursor, plays each note once and never asks twice at a time', async () => {
    // An engine that numbers its events and answers slowly (200 ms, longer
    // than the poll's period), as a busy one would.
    const queued: Array<Record<string, unknown>> = [];
    let answers = 0;
    const eng = fakeEngine({
      '/api/midi/devices': () => json({ status: 'success', devices: [], active_filter: 'all' }),
      '/api/midi/poll': ({ url }) => {
        const since = Number(url.searchParams.get('since') ?? 0);
        const after = Number(url.searchParams.get('cursor') ?? 0);
        const events = queued.filter((e) => (e.timestamp_ms as number) > since && (e.seq as number) > after);
        const cursor = queued.length ? (queued[queued.length - 1].seq as number) : 0;
        return new Promise<Response>((done) =>
          setTimeout(() => {
            answers++;
            done(json({ status: 'success', events, cursor }));
          }, 200),
        );
      },
    });
    const hits: number[] = [];
    renderHook(() => useMidiInput((p, _v, n) => hits.push(n), BASE));
    await flush();
    const t = Date.now();
    // three notes in one millisecond, after the run began
    for (const [seq, n] of [[1, 40], [2, 41], [3, 42]]) queued.push({ ...note(n), timestamp_ms: t + 1, seq });
    act(() => stream().fail());
    await advance(500);
    const polls = () => eng.calls.filter((c) => c.path === '/api/midi/poll');
    expect(polls().length).toBe(answers + 1); // the next one is under way, never two
    expect(hits).toEqual([40, 41, 42]);
    expect(polls()[0].url.searchParams.get('since')).toBe(String(t));
    expect(polls()[1].url.searchParams.get('cursor')).toBe('3');

    queued.push({ ...note(43), timestamp_ms: t + 1, seq: 4 }); // the same millisecond once more
    await advance(1000);
    expect(hits).toEqual([40, 41, 42, 43]);
    expect(polls().at(-1)?.url.searchParams.get('cursor')).toBe('4');
  });
});

describe('computer keys', () => {
  const press = (code: string, key: string, init: KeyboardEventInit = {}, target: EventTarget = window) =>
    act(() => void target.dispatchEvent(new KeyboardEvent('keydown', { code, key, bubbles: true, cancelable: true, ...init })));

  it('plays mapped keys outside text fields, once per press, never with Control', async () => {
    engine();
    const hits: Array<Parameters<PadCallback>> = [];
    const { result } = renderHook(() => useMidiInput((...args) => hits.push(args), BASE));
    await flush();
    press('KeyZ', 'z');
    expect(result.current.lastNoteName).toBe('KEY: Z');
    expect(result.current.lastVelocity127).toBe(115);
    press('KeyZ', 'z', { repeat: true });
    press('KeyZ', 'z', { ctrlKey: true });
    press('KeyZ', 'z', { metaKey: true });
    press('Numpad0', '0');
    press('Numpad9', '9');

    const field = document.createElement('input');
    document.body.appendChild(field);
    field.focus();
    press('KeyX', 'x', {}, field);
    field.remove();

    expect(hits).toEqual([
      [0, 0.9, 36],
      [8, 0.9, 44],
    ]);
    expect(result.current.activePad).toBe(8);
    await advance(150);
    expect(result.current.activePad).toBeNull();

    act(() => result.current.setFullLevel((v) => !v));
    press('Digit4', '4');
    expect(hits.at(-1)).toEqual([15, 1, 51]);
    expect(result.current.lastVelocity127).toBe(127);
  });
});

describe('Web MIDI', () => {
  it('lists browser inputs beside the engine ones and takes their notes only while unselected or chosen', async () => {
    engine();
    const input = { id: 'web-7', name: 'Pad Box', manufacturer: '', onmidimessage: null as null | ((e: unknown) => void) };
    (navigator as { requestMIDIAccess?: unknown }).requestMIDIAccess = vi.fn(async () => ({
      inputs: new Map([[input.id, input]]),
      onstatechange: null,
    }));
    const hits: number[] = [];
    const { result } = renderHook(() => useMidiInput((p) => hits.push(p), BASE));
    await flush();
    await flush();
    expect(result.current.devices).toEqual([{ id: 'web-7', name: 'Pad Box', manufacturer: 'Hardware MIDI Device' }]);
    act(() => input.onmidimessage?.({ data: new Uint8Array([0x99, 40, 90]) }));
    expect(hits).toEqual([4]);
    expect(result.current.lastNoteName).toBe('[Pad] E2');

    act(() => result.current.setSelectedDeviceId('0'));
    await flush();
    await advance(20);
    act(() => input.onmidimessage?.({ data: new Uint8Array([0x90, 41, 90]) }));
    expect(hits).toEqual([4]);
    act(() => result.current.setSelectedDeviceId('web-7'));
    await flush();
    act(() => input.onmidimessage?.({ data: new Uint8Array([0x90, 41, 90]) }));
    expect(hits).toEqual([4, 5]);
  });
});
