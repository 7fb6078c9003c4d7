import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';
import {
  builtinGrooves,
  CUSTOM_GROOVES_KEY,
  deleteCustomGroove,
  grooveForStyle,
  loadCustomGrooves,
  parseGrooveFile,
  parseMidiGroove,
  resolveGroovePad,
  saveCustomGroove,
  StepSequencer,
  type Groove,
} from '../src/grooveEngine';

// --- Standard MIDI File bytes ------------------------------------------------

const vlq = (n: number) => {
  const out = [n & 0x7f];
  for (n >>= 7; n > 0; n >>= 7) out.unshift((n & 0x7f) | 0x80);
  return out;
};
const be32 = (n: number) => [(n >>> 24) & 255, (n >>> 16) & 255, (n >>> 8) & 255, n & 255];
const ascii = (s: string) => [...s].map((c) => c.charCodeAt(0));

function header(format: number, tracks: number, division: number) {
  return [...ascii('MThd'), ...be32(6), 0, format, 0, tracks, (division >> 8) & 255, division & 255];
}
function track(events: number[], lengthOverride?: number) {
  return [...ascii('MTrk'), ...be32(lengthOverride ?? events.length), ...events];
}
const midi = (...parts: number[][]) => new Uint8Array(parts.flat());
const END = [0x00, 0xff, 0x2f, 0x00];

// --- the built-in grooves -------------------------------------------------------

describe('built-in grooves', () => {
  it('are eleven, in order, with their event counts and four bars each', () => {
    expect(builtinGrooves.map((g) => [g.id, g.events.length])).toEqual([
      ['boombap_4bar', 77],
      ['trap_4bar', 102],
      ['drill_4bar', 68],
      ['afrobeat_4bar', 104],
      ['house_4bar', 104],
      ['rnb_4bar', 62],
      ['lofi_4bar', 58],
      ['pop_club_4bar', 64],
      ['latin_dembow_4bar', 72],
      ['garage_4bar', 60],
      ['amapiano_4bar', 88],
    ]);
    for (const g of builtinGrooves) {
      expect(g.bars).toBe(4);
      expect(g.events.every((e) => e.step >= 0 && e.step < 64 && e.padIndex >= 0 && e.padIndex < 16)).toBe(true);
    }
    expect(builtinGrooves.find((g) => g.id === 'pop_club_4bar')!.description).toBe('120 BPM · four-bar Pop / Club kit preview');
  });

  it('bar-limited lines land only in their bars and per-bar velocities follow the rules', () => {
    const trap = builtinGrooves.find((g) => g.id === 'trap_4bar')!;
    const hats = trap.events.filter((e) => e.padIndex === 4);
    expect(hats.filter((e) => e.step >= 60).map((e) => e.velocity)).toEqual([0.7, 0.7, 0.7, 0.7]);
    expect(hats.find((e) => e.step === 44)!.velocity).toBe(0.8);
    expect(hats.find((e) => e.step === 45)!.velocity).toBe(0.55);
    const boombap = builtinGrooves.find((g) => g.id === 'boombap_4bar')!;
    expect(boombap.events.filter((e) => e.padIndex === 2).map((e) => e.step)).toEqual([63]);
    expect(boombap.events.filter((e) => e.padIndex === 13).map((e) => e.step)).toEqual([12, 44]);
    // the order of one step's events is the order of the lines
    expect(boombap.events.filter((e) => e.step === 0).map((e) => e.padIndex)).toEqual([0, 4, 3]);
  });

  it.each([
    ['afro-house', 'afrobeat_4bar'],
    ['trap soul', 'trap_4bar'],
    ['Lo-Fi House', 'lofi_4bar'],
    ['lofi', 'lofi_4bar'],
    ['log drum heavy', 'amapiano_4bar'],
    ['UK 2-step', 'garage_4bar'],
    ['Neo Soul', 'rnb_4bar'],
    ['Perreo night', 'latin_dembow_4bar'],
    ['Club banger', 'pop_club_4bar'],
    ['Deep House', 'house_4bar'],
    ['something else', 'boombap_4bar'],
    ['', 'boombap_4bar'],
  ])('grooveForStyle(%j) is %s', (style, id) => {
    expect(grooveForStyle(style).id).toBe(id);
  });
});

describe('resolveGroovePad', () => {
  const kit = (cats: Array<[string, string?]>) => cats.map(([c, p]) => ({ filepath: `/${c}.wav`, category_heuristic: c, perc_type: p ?? '' }));

  it('keeps a pad whose sound matches, otherwise finds the kit pad that holds that kind', () => {
    const samples = kit([
      ['Kick'], ['Snare'], ['Clap'], ['Bass'], ['Kick'], ['Percussion'], ['Percussion'], ['Percussion'],
      ['Percussion'], ['hihat', 'Closed Hat'], ['Cymbal'], ['Cymbal'], ['Vocal'], ['Synth'], ['Synth'], ['FX'],
    ]);
    expect(resolveGroovePad(0, samples)).toBe(0);
    // pad 4's closed-hat line goes to the hat on pad 9
    expect(resolveGroovePad(4, samples)).toBe(9);
    expect(resolveGroovePad(5, samples)).toBe(9);
    expect(resolveGroovePad(20, samples)).toBe(20);
  });

  it('prefers a closed hat for pad 4 and an open hat for pad 5; no match keeps the pad', () => {
    const samples = kit([['Kick'], ['Hihat', 'open'], ['Hihat', 'closed'], ['Kick'], ['Kick'], ['Kick']]);
    expect(resolveGroovePad(4, samples)).toBe(2);
    expect(resolveGroovePad(5, samples)).toBe(1);
    expect(resolveGroovePad(1, samples)).toBe(1);
  });
});

// --- the sequencer ------------------------------------------------------------------

describe('StepSequencer', () => {
  beforeEach(() => vi.useFakeTimers());
  afterEach(() => vi.useRealTimers());

  const seq = () => new StepSequencer(() => Date.now());

  it('setBpm rounds and clamps; setPattern keeps the place of a running loop', () => {
    const s = seq();
    expect(s.getBpm()).toBe(90);
    for (const [given, kept] of [[39.6, 40], [300, 220], [127.5, 128]]) {
      s.setBpm(given);
      expect(s.getBpm()).toBe(kept);
    }
    const eight: Groove = { ...builtinGrooves[1], id: 'eight', bars: 8 };
    const calls: number[] = [];
    s.setCallbacks(null, (step) => calls.push(step));
    s.setPattern(eight);
    s.start();
    vi.advanceTimersByTime(40 * (60000 / 140 / 4));
    expect(s.getCurrentStep()).toBe(41);
    s.setPattern(builtinGrooves[0], true);
    expect(s.getBpm()).toBe(140);
    // 41 mod 64
    expect(s.getCurrentStep()).toBe(41);
    s.stop();
    const at100 = seq();
    at100.setPattern(eight);
    at100.start();
    vi.advanceTimersByTime(99 * (60000 / 140 / 4) + 1);
    expect(at100.getCurrentStep()).toBe(100);
    at100.setPattern(builtinGrooves[0]);
    expect(at100.getCurrentStep()).toBe(36);
    at100.stop();
  });

  it('plays step 0 at once, each step after 60000/bpm/4 ms, and reports bar and beat', () => {
    const s = seq();
    const hits: Array<[number, number, number]> = [];
    const steps: Array<[number, number, number]> = [];
    s.setPattern(builtinGrooves[0]);
    s.setCallbacks((pad, v) => hits.push([Date.now(), pad, v]), (step, bar, beat) => steps.push([step, bar, beat]));
    s.start();
    expect(steps).toEqual([[0, 1, 1]]);
    expect(hits.map((h) => h[1])).toEqual([0, 4, 3]);
    vi.advanceTimersByTime(150);
    expect(steps).toHaveLength(1);
    vi.advanceTimersByTime(20);
    expect(steps).toHaveLength(2);
    // 166.7 ms a step at 90 BPM: step 19 (bar 2, beat 1) sounds at 3,167 ms
    vi.advanceTimersByTime(3160 - 170);
    expect(steps.at(-1)![0]).toBe(18);
    vi.advanceTimersByTime(20);
    expect(steps.at(-1)).toEqual([19, 2, 1]);
    // a BPM change applies from the next step: 375 ms a step at 40
    s.setBpm(40);
    const before = steps.length;
    vi.advanceTimersByTime(200);
    expect(steps.length).toBe(before + 1);
    vi.advanceTimersByTime(300);
    expect(steps.length).toBe(before + 1);
    vi.advanceTimersByTime(40);
    expect(steps.length).toBe(before + 2);
    s.stop();
  });

  it('stop reports bar 1 beat 1 even unstarted; a throwing callback costs one hit, not the loop', () => {
    const s = seq();
    const steps: Array<[number, number, number]> = [];
    s.setCallbacks(() => undefined, (...a) => steps.push(a));
    s.stop();
    expect(steps).toEqual([[0, 1, 1]]);

    const warn = vi.spyOn(console, 'warn').mockImplementation(() => undefined);
    const t = seq();
    let hits = 0;
    t.setPattern(builtinGrooves[0]);
    t.setCallbacks(
      (pad) => {
        if (pad === 0) throw new Error('no sound');
        hits++;
      },
      () => undefined,
    );
    t.start();
    vi.advanceTimersByTime(166.7 * 16);
    expect(t.getIsPlaying()).toBe(true);
    expect(t.getCurrentStep()).toBe(17);
    expect(hits).toBeGreaterThan(10);
    expect(warn).toHaveBeenCalled();
    t.stop();
    vi.advanceTimersByTime(5000);
    expect(t.getCurrentStep()).toBe(0);
  });

  it('a late tick is not caught up by a burst', () => {
    let now = 0;
    const s = new StepSequencer(() => now);
    let count = 0;
    s.setCallbacks(null, () => count++);
    s.start();
    now = 5000; // the page stalled for five seconds
    vi.advanceTimersByTime(170);
    expect(count).toBe(2);
    // the next tick is a whole step away, not due at once
    vi.advanceTimersByTime(100);
    expect(count).toBe(2);
    vi.advanceTimersByTime(100);
    expect(count).toBe(3);
    s.stop();
  });
});

// --- the MIDI reader ----------------------------------------------------------------

describe('parseMidiGroove', () => {
  it('reads a format 0 file with running status, skipping note-offs, controllers and meta events', () => {
    const events = [
      0x00, 0xff, 0x51, 0x03, 0x07, 0xa1, 0x20, // tempo meta
      0x00, 0x99, 36, 100, // note on, channel 10
      0x00, 38, 127, // running status: second note at the same tick
      0x60, 0x89, 36, 0, // note off, a quarter later
      0x00, 0xb9, 7, 100, // controller
      0x00, 0xc9, 5, // program change
      ...vlq(96), 0x99, 42, 0, // note on with velocity 0 is skipped
      0x00, 42, 10, // running status again, a quiet hat at step 8
      0x00, 0xf0, 0x01, 0x02, 0xf7, // system exclusive
      ...END,
    ];
    const notes = parseMidiGroove(midi(header(0, 1, 96), track(events)));
    expect(notes).toEqual([
      { step: 0, padIndex: 0, velocity: 100 / 127 },
      { step: 0, padIndex: 1, velocity: 1 },
      { step: 8, padIndex: 4, velocity: 0.2 },
    ]);
  });

  it('reads every track of a format 1 file, each from tick 0, and maps unknown notes modulo 16', () => {
    const drums = [0x00, 0x90, 36, 90, ...vlq(480 * 4), 0x80, 36, 0, ...END];
    const perc = [...vlq(240), 0x99, 50, 90, ...vlq(240), 0x99, 34, 90, ...vlq(240), 0x99, 70, 90, ...END];
    const notes = parseMidiGroove(midi(header(1, 2, 480), track([...END]), track(drums), track(perc)));
    expect(notes.map((n) => [n.step, n.padIndex])).toEqual([
      [0, 0],
      [2, 14],
      [4, 14],
      [6, 6],
    ]);
  });

  it('wraps notes past the chosen length and uses 480 ticks for SMPTE or zero division', () => {
    const events = [...vlq(480 * 16), 0x99, 36, 127, ...END];
    expect(parseMidiGroove(midi(header(0, 1, 480), track(events)), 4)).toEqual([{ step: 0, padIndex: 0, velocity: 1 }]);
    expect(parseMidiGroove(midi(header(0, 1, 480), track(events)), 8)[0].step).toBe(64);
    expect(parseMidiGroove(midi(header(0, 1, 0xe728), track(events)), 8)[0].step).toBe(64);
    expect(parseMidiGroove(midi(header(0, 1, 0), track(events)), 8)[0].step).toBe(64);
  });

  it('keeps the notes read before a truncated chunk and logs the damage', () => {
    const warn = vi.spyOn(console, 'warn').mockImplementation(() => undefined);
    const events = [0x00, 0x99, 36, 100, 0x60, 0x99, 38]; // the second note lacks its velocity
    const notes = parseMidiGroove(midi(header(0, 1, 96), track(events, 200)));
    expect(notes).toEqual([{ step: 0, padIndex: 0, velocity: 100 / 127 }]);
    expect(warn).toHaveBeenCalledWith('MIDI parse warning:', expect.anything());
  });

  it('a chunk length shorter than its data ends the chunk there; scanning finds the next tag', () => {
    const first = [0x00, 0x99, 36, 100, 0x00, 0x99, 38, 100];
    const bytes = midi(header(1, 2, 96), track(first, 4), [0, 0, 0], track([0x00, 0x99, 42, 100, ...END]));
    expect(parseMidiGroove(bytes).map((n) => n.padIndex)).toEqual([0, 4]);
  });

  it('no MThd, no notes or garbage give the 12-a-bar fallback beat', () => {
    const fallback = parseMidiGroove(new TextEncoder().encode('{"not":"midi"}'), 4);
    expect(fallback).toHaveLength(48);
    expect(fallback.slice(0, 4)).toEqual([
      { step: 0, padIndex: 0, velocity: 1 },
      { step: 4, padIndex: 1, velocity: 0.9 },
      { step: 8, padIndex: 0, velocity: 0.95 },
      { step: 12, padIndex: 1, velocity: 1 },
    ]);
    expect(parseMidiGroove(midi(header(0, 1, 96), track([...END])), 8)).toHaveLength(96);
    expect(parseMidiGroove(new Uint8Array([0x4d, 0x54]), 4)).toHaveLength(48);
  });
});

// --- uploads and storage -----------------------------------------------------------

const file = (name: string, content: string | Uint8Array) => {
  const bytes = typeof content === 'string' ? new TextEncoder().encode(content) : content;
  return {
    name,
    text: async () => new TextDecoder().decode(bytes),
    arrayBuffer: async () => bytes.buffer.slice(bytes.byteOffset, bytes.byteOffset + bytes.byteLength) as ArrayBuffer,
  };
};

describe('parseGrooveFile', () => {
  it('a JSON pattern keeps its fields; missing ones take the defaults', async () => {
    const g = await parseGrooveFile(
      file('bounce.json', JSON.stringify({ events: [{ step: 3, padIndex: 2, velocity: 0.5 }], bpm: 98, genre: 'Bounce' })),
      8,
      '  ',
    );
    expect(g).toMatchObject({
      name: 'bounce',
      genre: 'Bounce',
      defaultBpm: 98,
      bars: 8,
      description: 'Custom 8-bar drum pattern',
      events: [{ step: 3, padIndex: 2, velocity: 0.5 }],
      isCustom: true,
    });
    expect(g.id).toMatch(/^custom_\d+$/);
  });

  it.each([
    [[{ step: 64, padIndex: 0, velocity: 1 }]],
    [[{ step: 1.5, padIndex: 0, velocity: 1 }]],
    [[{ step: 0, padIndex: 16, velocity: 1 }]],
    [[{ step: 0, padIndex: 0, velocity: 1.2 }]],
    [[{ step: 0, padIndex: 0 }]],
    [['kick']],
  ])('a JSON pattern with an unplayable event is refused: %j', async (events) => {
    await expect(parseGrooveFile(file('x.json', JSON.stringify({ events })), 4)).rejects.toThrow(/cannot be played/);
  });

  it('an 8-bar file pattern admits steps up to 127; invalid JSON fails with the parser message', async () => {
    const ok = await parseGrooveFile(file('long.json', JSON.stringify({ bars: 8, events: [{ step: 127, padIndex: 15, velocity: 0 }] })));
    expect(ok.bars).toBe(8);
    await expect(parseGrooveFile(file('broken.json', '{nope'))).rejects.toThrow(SyntaxError);
  });

  it('an upper-case .JSON or a JSON without events is read as MIDI and gives the fallback', async () => {
    const upper = await parseGrooveFile(file('beat.JSON', '{"events":[]}'), 4, 'Mine');
    expect(upper).toMatchObject({ name: 'Mine', genre: 'Custom Groove', defaultBpm: 120, bars: 4 });
    expect(upper.description).toBe('Uploaded 4-bar MIDI pattern (48 notes parsed)');
    expect(upper.id).toMatch(/^custom_midi_\d+$/);
    const noEvents = await parseGrooveFile(file('p.json', '{"bpm":90}'), 4);
    expect(noEvents.genre).toBe('Custom Groove');
  });
});

describe('custom groove storage', () => {
  it('newest first, same id replaced, deletion by id; unreadable storage is an empty list', () => {
    const g = (id: string) => ({ ...builtinGrooves[0], id, isCustom: true });
    saveCustomGroove(g('a'));
    saveCustomGroove(g('b'));
    saveCustomGroove({ ...g('a'), name: 'again' });
    expect(loadCustomGrooves().map((x) => [x.id, x.name])).toEqual([
      ['a', 'again'],
      ['b', 'Classic Boom Bap'],
    ]);
    deleteCustomGroove('a');
    expect(loadCustomGrooves().map((x) => x.id)).toEqual(['b']);
    localStorage.setItem(CUSTOM_GROOVES_KEY, '{"an":"object"}');
    expect(loadCustomGrooves()).toEqual([]);
    localStorage.setItem(CUSTOM_GROOVES_KEY, 'not json');
    expect(loadCustomGrooves()).toEqual([]);
  });

  it('files read in the same millisecond, or older than a stored groove, get ids of their own and are all kept', async () => {
    saveCustomGroove({ ...builtinGrooves[0], id: 'custom_5000', isCustom: true });
    vi.spyOn(Date, 'now').mockReturnValue(1000);
    const json = file('a.json', JSON.stringify({ events: [{ step: 0, padIndex: 0, velocity: 1 }] }));
    for (const f of [json, json, file('m.mid', '{"events":[]}')]) saveCustomGroove(await parseGrooveFile(f));
    const ids = loadCustomGrooves().map((g) => g.id);
    expect(ids).toHaveLength(4);
    expect(new Set(ids).size).toBe(4);
    expect(ids.filter((id) => id !== 'custom_5000').every((id) => Number(/\d+$/.exec(id)![0]) > 5000)).toBe(true);
  });

  it('a storage that refuses writes is logged and ignored', () => {
    const error = vi.spyOn(console, 'error').mockImplementation(() => undefined);
    vi.spyOn(Storage.prototype, 'setItem').mockImplementation(() => {
      throw new Error('quota');
    });
    expect(() => saveCustomGroove({ ...builtinGrooves[0], id: 'x' })).not.toThrow();
    expect(error).toHaveBeenCalledWith('Failed to save custom drum pattern:', expect.any(Error));
  });
});
