// The page's one sound source for auditioning: every pad click, key, MIDI
// note, note repeat and groove step plays through here. Each sample is
// fetched once from the engine's file-playback route, decoded by Web Audio
// and kept for the life of the page; a hit is a fresh buffer source through
// a low-pass filter and a gain whose settings follow the hit and the sound's
// playing profile.
import { ENGINE_BASE_URL } from '../engine/config';
import { defaultProfile, type HitParams, type PlaybackProfile } from './profiles';
import { engineFetch } from '../engine/engineClient';

interface Voice {
  source: AudioBufferSourceNode;
  gain: GainNode;
}

type ContextFactory = () => AudioContext;

function browserContext(): AudioContext {
  const page = globalThis as typeof globalThis & { webkitAudioContext?: typeof AudioContext };
  const Ctor = page.AudioContext ?? page.webkitAudioContext;
  if (!Ctor) throw new Error('Web Audio is not available.');
  return new Ctor();
}

export const SUSPENDED_MESSAGE = 'Audio is suspended. Click Play again to enable sound.';

const MIN_CUTOFF = 450;
const MAX_CUTOFF = 19000;

// The filter cutoff for a brightness exponent x (clamped to 0..1).
export function cutoffFor(x: number): number {
  const t = Math.min(1, Math.max(0, x));
  return MIN_CUTOFF * Math.pow(MAX_CUTOFF / MIN_CUTOFF, t);
}

export class AudioPreviewEngine {
  private context: AudioContext | null = null;
  private readonly buffers = new Map<string, AudioBuffer>();
  private readonly loading = new Map<string, Promise<AudioBuffer | null>>();
  private readonly voices = new Map<string, Voice>();
  private readonly held = new Set<string>();
  private readonly repeatTimers = new Map<string, ReturnType<typeof setInterval>>();
  private apiBase = ENGINE_BASE_URL;
  private articulations = true;

  constructor(private readonly createContext: ContextFactory = browserContext) {}

  setApiBase(base: string): void {
    if (base) this.apiBase = base.replace(/\/+$/, '');
  }

  setArticulationsEnabled(on: boolean): void {
    this.articulations = on;
  }

  isArticulationsEnabled(): boolean {
    return this.articulations;
  }

  private getContext(): AudioContext {
    if (!this.context) this.context = this.createContext();
    if (this.context.state === 'suspended') {
      try {
        void this.context.resume().catch(() => undefined);
      } catch {
        // a context that cannot resume stays silent until the next gesture
      }
    }
    return this.context;
  }

  resume(): void {
    if (this.context && this.context.state === 'suspended') {
      try {
        void this.context.resume().catch(() => undefined);
      } catch {
        // ignored: the next hit asks again
      }
    }
  }

  async unlock(): Promise<void> {
    const ctx = this.getContext();
    if (ctx.state !== 'running') {
      try {
        await ctx.resume();
      } catch {
        // judged by the state below
      }
    }
    if ((ctx.state as string) !== 'running') throw new Error(SUSPENDED_MESSAGE);
  }

  load(path: string | null | undefined): Promise<AudioBuffer | null> {
    if (!path) return Promise.resolve(null);
    const cached = this.buffers.get(path);
    if (cached) return Promise.resolve(cached);
    const pending = this.loading.get(path);
    if (pending) return pending;
    const job = this.fetchAndDecode(path).finally(() => this.loading.delete(path));
    this.loading.set(path, job);
    return job;
  }

  private async fetchAndDecode(path: string): Promise<AudioBuffer | null> {
    try {
      const response = await engineFetch(`${this.apiBase}/api/play?filepath=${encodeURIComponent(path)}`);
      if (!response.ok) return null;
      const bytes = await response.arrayBuffer();
      const buffer = await this.getContext().decodeAudioData(bytes);
      this.buffers.set(path, buffer);
      return buffer;
    } catch {
      return null;
    }
  }

  preload(paths: ReadonlyArray<string | null | undefined>): void {
    for (const path of paths) if (path) void this.load(path);
  }

  isLoaded(path: string): boolean {
    return this.buffers.has(path);
  }

  async hit(
    path: string,
    params: HitParams,
    profile: PlaybackProfile = defaultProfile,
    voiceKey: string | null = path,
    allowArticulation = true,
  ): Promise<void> {
    const buffer = await this.load(path);
    if (!buffer) return;
    this.fire(buffer, params, profile, voiceKey, allowArticulation);
  }

  hitLoaded(
    path: string,
    params: HitParams,
    profile: PlaybackProfile = defaultProfile,
    voiceKey: string | null = path,
    allowArticulation = true,
  ): void {
    const buffer = path ? this.buffers.get(path) : undefined;
    if (!buffer) return;
    this.fire(buffer, params, profile, voiceKey, allowArticulation);
  }

  stopVoices(prefix: string): void {
    for (const [key, voice] of [...this.voices]) {
      if (!key.startsWith(prefix)) continue;
      try {
        voice.source.stop();
      } catch {
        // already stopped
      }
      this.voices.delete(key);
    }
  }

  async press(
    padKey: string | number,
    path: string,
    params: HitParams,
    rate = 0,
    profile: PlaybackProfile = defaultProfile,
    allowArticulation = true,
  ): Promise<void> {
    const key = String(padKey);
    this.release(key);
    this.held.add(key);
    const buffer = await this.load(path);
    if (!buffer) return;
    this.fire(buffer, params, profile, null, allowArticulation);
    const perSecond = (rate || 0) * profile.repeatBias;
    if (perSecond > 0 && this.held.has(key) && !this.repeatTimers.has(key)) {
      const timer = setInterval(() => this.fire(buffer, params, profile, null, allowArticulation), 1000 / perSecond);
      this.repeatTimers.set(key, timer);
    }
  }

  release(padKey: string | number): void {
    const key = String(padKey);
    this.held.delete(key);
    const timer = this.repeatTimers.get(key);
    if (timer !== undefined) clearInterval(timer);
    this.repeatTimers.delete(key);
  }

  releaseAll(): void {
    this.held.clear();
    for (const timer of this.repeatTimers.values()) clearInterval(timer);
    this.repeatTimers.clear();
  }

  private fadeOut(voice: Voice, now: number, rampEnd: number, stopAt: number): void {
    try {
      const gain = voice.gain.gain;
      gain.setValueAtTime(gain.value, now);
      gain.linearRampToValueAtTime(0.001, rampEnd);
      voice.source.stop(stopAt);
    } catch {
      // a voice that already ended cannot be faded
    }
  }

  private fire(
    buffer: AudioBuffer,
    params: HitParams,
    profile: PlaybackProfile,
    voiceKey: string | null | undefined,
    allowArticulation: boolean,
  ): void {
    const ctx = this.getContext();
    const now = ctx.currentTime;
    const articulated = allowArticulation && this.articulations;

    if (voiceKey) {
      const previous = this.voices.get(voiceKey);
      if (previous) {
        this.fadeOut(previous, now, now + 0.008, now + 0.01);
        this.voices.delete(voiceKey);
      }
      // a closed hat cuts the open hats still ringing
      if (voiceKey.includes('hihat') && voiceKey.includes('closed')) {
        for (const [key, voice] of [...this.voices]) {
          if (key.includes('hihat') && key.includes('open')) {
            this.fadeOut(voice, now, now + 0.015, now + 0.02);
            this.voices.delete(key);
          }
        }
      }
    }

    const source = ctx.createBufferSource();
    source.buffer = buffer;

    const pitch = params.pitch ?? 0;
    const semitones = articulated ? pitch + profile.pitchByX * (params.filter - 0.5) * 2 : pitch;
    if (semitones !== 0) source.playbackRate.value = Math.pow(2, semitones / 12);

    const filter = ctx.createBiquadFilter();
    filter.type = 'lowpass';
    if (articulated) {
      const x = Math.min(1, 0.35 + 0.65 * params.velocity) * (0.55 + 0.45 * params.filter) + profile.brightBias;
      filter.frequency.value = cutoffFor(x);
      filter.Q.value = 0.6;
    } else {
      filter.frequency.value = MAX_CUTOFF;
      filter.Q.value = 0;
    }

    const gain = ctx.createGain();
    gain.gain.value = articulated
      ? 1 - profile.dynamics + profile.dynamics * params.velocity * params.velocity
      : params.velocity;

    source.connect(filter);
    filter.connect(gain);
    gain.connect(ctx.destination);

    if (voiceKey) {
      const voice: Voice = { source, gain };
      this.voices.set(voiceKey, voice);
      source.onended = () => {
        if (this.voices.get(voiceKey)?.source === source) this.voices.delete(voiceKey);
      };
    }
    source.start();
  }
}

// The one instance the whole page shares.
export const audioPreviewEngine = new AudioPreviewEngine();
