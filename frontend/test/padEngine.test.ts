import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';
import {
  AudioPreviewEngine,
  articulationsFor,
  cutoffFor,
  defaultArticulation,
  defaultProfile,
  pointerHitParams,
  profileFor,
  repeatRate,
  resolveArticulation,
  SUSPENDED_MESSAGE,
  zoneHitParams,
} from '../src/padEngine';
import { asContext, RecordingAudioContext } from './recordingAudio';

let ctx: RecordingAudioContext;
let engine: AudioPreviewEngine;
let requested: string[];

// The engine's file-playback route: the body names the file; paths starting
// with "missing" answer 404 and "bad" ones do not decode.
function playRoute() {
  requested = [];
  globalThis.fetch = vi.fn(async (input: RequestInfo | URL) => {
    const url = new URL(String(input));
    requested.push(url.searchParams.get('filepath') ?? '');
    const path = url.searchParams.get('filepath') ?? '';
    if (path.startsWith('/missing')) return new Response('no', { status: 404 });
    return new Response(path.startsWith('/bad') ? 'bad bytes' : `audio ${path}`, { status: 200 });
  }) as unknown as typeof fetch;
}

beforeEach(() => {
  ctx = new RecordingAudioContext();
  engine = new AudioPreviewEngine(() => asContext(ctx));
  engine.setApiBase('http://127.0.0.1:9999/');
  playRoute();
});

afterEach(() => {
  vi.useRealTimers();
});

const last = () => ctx.started[ctx.started.length - 1];

describe('firing a hit', () => {
  it.each([
    // category, velocity, filter, expected cutoff, expected gain
    ['Kick', 1, 1, 10837, 1],
    ['Hihat', 0.5, 1, 12825, 0.475],
    ['', 0.5, 0.5, 3188, 0.415],
  ])('%s at velocity %s, filter %s: cutoff about %s Hz, gain %s', async (category, velocity, filter, cutoff, gain) => {
    await engine.hit('/k.wav', { velocity, filter }, profileFor(category));
    const v = last();
    expect(v.filter.type).toBe('lowpass');
    expect(v.filter.frequency.value).toBeGreaterThan(cutoff * 0.995);
    expect(v.filter.frequency.value).toBeLessThan(cutoff * 1.005);
    expect(v.filter.Q.value).toBe(0.6);
    expect(v.gain.value).toBeCloseTo(gain, 6);
    expect(v.output).toBe(ctx.destination);
  });

  it('velocity 0 still sounds at 1 - dynamics with articulation and is silent without', async () => {
    await engine.hit('/a.wav', { velocity: 0, filter: 1 });
    expect(last().gain.value).toBeCloseTo(0.22, 6);
    await engine.hit('/a.wav', { velocity: 0, filter: 1 }, defaultProfile, '/a.wav', false);
    expect(last().gain.value).toBe(0);
    expect(last().filter.frequency.value).toBe(19000);
    expect(last().filter.Q.value).toBe(0);
  });

  it('the global switch off plays every hit raw, whatever the caller allows', async () => {
    engine.setArticulationsEnabled(false);
    await engine.hit('/a.wav', { velocity: 0.7, filter: 0.2, pitch: 4 }, profileFor('Percussion', 'conga'));
    expect(last().gain.value).toBeCloseTo(0.7, 6);
    expect(last().filter.frequency.value).toBe(19000);
    // pitch alone, without the position bend
    expect(last().playbackRate.value).toBeCloseTo(Math.pow(2, 4 / 12), 6);
  });

  it('the brightness exponent is clamped, so the cutoff stays within 450 to 19,000 Hz', async () => {
    expect(cutoffFor(-2)).toBe(450);
    expect(cutoffFor(3)).toBeCloseTo(19000, 6);
    await engine.hit('/a.wav', { velocity: 1, filter: 1 }, { ...defaultProfile, brightBias: 5 });
    expect(last().filter.frequency.value).toBeCloseTo(19000, 6);
    await engine.hit('/b.wav', { velocity: 0, filter: 0 }, { ...defaultProfile, brightBias: -5 });
    expect(last().filter.frequency.value).toBe(450);
  });

  it('pitch 0 leaves the rate alone; an Accent zone plays 2^(4/12) faster; a conga bends with the pointer', async () => {
    await engine.hit('/a.wav', { velocity: 1, filter: 1, pitch: 0 });
    expect(last().playbackRate.value).toBe(1);
    await engine.hit('/b.wav', zoneHitParams(3, 'Accent'));
    expect(last().playbackRate.value).toBeCloseTo(1.2599, 3);
    const conga = profileFor('Percussion', 'Conga');
    await engine.hit('/c.wav', { velocity: 1, filter: 1, pitch: 0 }, conga);
    expect(last().playbackRate.value).toBeCloseTo(Math.pow(2, 5 / 12), 6);
    await engine.hit('/c.wav', { velocity: 1, filter: 0, pitch: 0 }, conga);
    expect(last().playbackRate.value).toBeCloseTo(Math.pow(2, -5 / 12), 6);
  });

  it('a re-hit of the same key fades the old voice within 8 ms; different samples overlap', async () => {
    ctx.currentTime = 2;
    await engine.hit('/a.wav', { velocity: 1, filter: 1 });
    const first = last();
    first.gain.value = 0.8;
    await engine.hit('/b.wav', { velocity: 1, filter: 1 });
    expect(first.gain.calls).toEqual([]);
    await engine.hit('/a.wav', { velocity: 1, filter: 1 });
    expect(first.gain.calls).toEqual([
      ['set', 0.8, 2],
      ['ramp', 0.001, 2.008],
    ]);
    expect(first.stoppedAt).toBeCloseTo(2.01, 6);
  });

  it('a closed hat chokes ringing open hats; upper-case "HiHat" keys match neither rule', async () => {
    ctx.currentTime = 1;
    await engine.hit('/x.wav', { velocity: 1, filter: 1 }, defaultProfile, 'hihat-open-1');
    const open = last();
    await engine.hit('/y.wav', { velocity: 1, filter: 1 }, defaultProfile, '/HiHat_Open.wav');
    const upperOpen = last();
    await engine.hit('/z.wav', { velocity: 1, filter: 1 }, defaultProfile, 'hihat-closed');
    expect(open.gain.calls.at(-1)).toEqual(['ramp', 0.001, 1.015]);
    expect(open.stoppedAt).toBeCloseTo(1.02, 6);
    expect(upperOpen.stoppedAt).toBeNull();
    await engine.hit('/w.wav', { velocity: 1, filter: 1 }, defaultProfile, '/HiHat_Closed.wav');
    expect(upperOpen.stoppedAt).toBeNull();
  });

  it('stopVoices stops and forgets the voices of a prefix only; an ended voice is forgotten', async () => {
    await engine.hit('/a.wav', { velocity: 1, filter: 1 }, defaultProfile, 'groove-0');
    const groove = last();
    await engine.hit('/b.wav', { velocity: 1, filter: 1 }, defaultProfile, 'pad-1');
    const pad = last();
    engine.stopVoices('groove-');
    expect(groove.stoppedAt).not.toBeNull();
    expect(pad.stoppedAt).toBeNull();
    // an ended voice leaves the table, so a later hit of its key fades nothing
    pad.onended?.();
    await engine.hit('/b.wav', { velocity: 1, filter: 1 }, defaultProfile, 'pad-1');
    expect(pad.gain.calls).toEqual([]);
  });
});

describe('loading', () => {
  it('fetches a path once even when asked twice at the same time, then serves the cache', async () => {
    const [a, b] = await Promise.all([engine.load('/dir/kick 1.wav'), engine.load('/dir/kick 1.wav')]);
    expect(a).toBe(b);
    await engine.hit('/dir/kick 1.wav', { velocity: 1, filter: 1 });
    expect(requested).toEqual(['/dir/kick 1.wav']);
    expect(ctx.decodes).toBe(1);
    expect(vi.mocked(globalThis.fetch).mock.calls[0][0]).toBe(
      'http://127.0.0.1:9999/api/play?filepath=%2Fdir%2Fkick%201.wav',
    );
  });

  it('a failed fetch or decode yields nothing, plays nothing and is tried again next time', async () => {
    expect(await engine.load('/missing.wav')).toBeNull();
    expect(await engine.load('/bad.wav')).toBeNull();
    await engine.hit('/missing.wav', { velocity: 1, filter: 1 });
    expect(ctx.started).toHaveLength(0);
    expect(requested).toEqual(['/missing.wav', '/bad.wav', '/missing.wav']);
    expect(await engine.load('')).toBeNull();
  });

  it('hitLoaded plays only what is decoded and never fetches', async () => {
    engine.hitLoaded('/a.wav', { velocity: 1, filter: 1 });
    expect(requested).toEqual([]);
    expect(ctx.started).toHaveLength(0);
    await engine.load('/a.wav');
    engine.hitLoaded('/a.wav', { velocity: 1, filter: 1 }, defaultProfile, 'groove-0');
    expect(ctx.started).toHaveLength(1);
  });

  it('unlock reports a context that stays suspended', async () => {
    ctx.state = 'suspended';
    ctx.resumeWorks = false;
    await expect(engine.unlock()).rejects.toThrow(SUSPENDED_MESSAGE);
    ctx.resumeWorks = true;
    await expect(engine.unlock()).resolves.toBeUndefined();
  });
});

describe('note repeat', () => {
  it('90 BPM at 1/16 on a hi-hat repeats 9 times a second until release; hits overlap', async () => {
    vi.useFakeTimers();
    const hat = profileFor('Hihat');
    await engine.press(4, '/hat.wav', { velocity: 1, filter: 1 }, repeatRate(90, 4), hat);
    expect(ctx.started).toHaveLength(1);
    vi.advanceTimersByTime(1000);
    expect(ctx.started).toHaveLength(10);
    engine.release(4);
    vi.advanceTimersByTime(1000);
    expect(ctx.started).toHaveLength(10);
    // no voice key: nothing was faded
    expect(ctx.started.every((v) => v.stoppedAt === null)).toBe(true);
  });

  it('a rate of 0 plays one hit; a press that loads after its release starts no repeat', async () => {
    vi.useFakeTimers();
    await engine.press(0, '/k.wav', { velocity: 1, filter: 1 }, 0);
    vi.advanceTimersByTime(2000);
    expect(ctx.started).toHaveLength(1);
    const pending = engine.press(1, '/s.wav', { velocity: 1, filter: 1 }, 8);
    engine.release(1);
    await pending;
    vi.advanceTimersByTime(2000);
    expect(ctx.started).toHaveLength(2);
  });

  it('a second press on a held pad leaves one repeat timer; releaseAll clears every pad', async () => {
    vi.useFakeTimers();
    await engine.press(2, '/p.wav', { velocity: 1, filter: 1 }, 2);
    await engine.press(2, '/p.wav', { velocity: 1, filter: 1 }, 2);
    await engine.press(3, '/q.wav', { velocity: 1, filter: 1 }, 2);
    vi.advanceTimersByTime(1000);
    // three first hits, then 2 a second on each of pads 2 and 3
    expect(ctx.started).toHaveLength(7);
    engine.releaseAll();
    vi.advanceTimersByTime(1000);
    expect(ctx.started).toHaveLength(7);
  });
});

describe('profiles and articulations', () => {
  it('a category outside the tables gets the default profile and the Percussion list', () => {
    for (const category of ['FX', '', undefined]) {
      expect(profileFor(category)).toEqual(defaultProfile);
      expect(articulationsFor(category).map((a) => a.name)).toEqual(['Hit', 'Roll', 'Off']);
    }
    // there is no Clap list either
    expect(articulationsFor('Clap').map((a) => a.name)).toEqual(['Hit', 'Roll', 'Off']);
    expect(profileFor('Clap').dynamics).toBe(0.85);
  });

  it('percussion types match lower-cased and override only their own fields', () => {
    expect(profileFor('Percussion', 'Conga')).toEqual({ brightBias: 0.05, dynamics: 0.75, pitchByX: 5, repeatBias: 1.25 });
    expect(profileFor('Kick', 'Shaker Loop')).toEqual({ brightBias: 0.28, dynamics: 0.6, pitchByX: 0, repeatBias: 2 });
    expect(articulationsFor('Snare', 'RimShot').map((a) => a.name)).toEqual(['Rimshot', 'Off']);
    expect(defaultArticulation('Hihat')).toBe('Closed Tick');
    // "kick" is case-sensitive as a category key
    expect(profileFor('kick')).toEqual(defaultProfile);
  });

  it('resolveArticulation: unknown names take the first entry; raw names give the default profile', () => {
    const unknown = resolveArticulation('Snare', '', 'Nope');
    expect(unknown).toEqual({ profile: { brightBias: 0.1, dynamics: 0.9, pitchByX: 0, repeatBias: 1 }, pitch: 0 });
    expect(resolveArticulation('Snare', '', 'Rimshot').pitch).toBe(2);
    for (const raw of ['Off', 'None', 'Raw', undefined]) {
      expect(resolveArticulation('Kick', '', raw)).toEqual({ profile: defaultProfile, pitch: 0 });
    }
    // the percussion type's pitch bend survives the articulation overlay
    expect(resolveArticulation('Percussion', 'bongo', 'Hi Tone')).toEqual({
      profile: { brightBias: 0.1, dynamics: 0.8, pitchByX: 6, repeatBias: 1.5 },
      pitch: 5,
    });
  });

  it.each([
    [0, 'Rimshot', true, { velocity: 1, filter: 0.95, pitch: 4 }],
    [0, 'Rim', true, { velocity: 0.9, filter: 1, pitch: 2 }],
    [1, 'Soft Brush', true, { velocity: 0.55, filter: 0.45, pitch: -2 }],
    [2, 'Sizzle Wash', true, { velocity: 0.95, filter: 1, pitch: 2 }],
    [3, 'Boomy', true, { velocity: 0.9, filter: 0.6, pitch: -3 }],
    [0, undefined, true, { velocity: 0.85, filter: 0.75, pitch: 0 }],
    [6, 'Whatever', true, { velocity: 0.55, filter: 0.45, pitch: -2 }],
    [3, 'Accent', false, { velocity: 0.85, filter: 1, pitch: 0 }],
    [3, 'Raw', true, { velocity: 0.85, filter: 1, pitch: 0 }],
  ])('zoneHitParams(%s, %s, %s)', (quadrant, name, enabled, expected) => {
    expect(zoneHitParams(quadrant, name, enabled)).toEqual(expected);
  });

  it('pointer hits map top to bottom onto velocity and left to right onto filter, clamped', () => {
    const pad = { getBoundingClientRect: () => ({ left: 100, top: 50, width: 200, height: 100 }) };
    expect(pointerHitParams({ clientX: 100, clientY: 50 }, pad, true, true)).toEqual({ velocity: 0, filter: 0, pitch: 0 });
    expect(pointerHitParams({ clientX: 400, clientY: 170 }, pad, true, true)).toEqual({ velocity: 1, filter: 1, pitch: 0 });
    expect(pointerHitParams({ clientX: 150, clientY: 75 }, pad, true, true)).toEqual({ velocity: 0.25, filter: 0.25, pitch: 0 });
    expect(pointerHitParams({ clientX: 150, clientY: 75 }, pad, false, true)).toEqual({ velocity: 0.85, filter: 1, pitch: 0 });
    expect(pointerHitParams({ clientX: 150, clientY: 75 }, pad, true, false)).toEqual({ velocity: 0.85, filter: 1, pitch: 0 });
  });

  it('repeatRate is hits per second, 0 for Off', () => {
    expect(repeatRate(90, 4)).toBe(6);
    expect(repeatRate(120, 0)).toBe(0);
    expect(repeatRate(120, -1)).toBe(0);
  });
});
