// A Web Audio context that records what the preview engine builds and
// schedules instead of sounding it: every started source with the filter and
// gain it is wired to, and the automation calls made on each gain.
export class RecordedParam {
  calls: Array<[kind: 'set' | 'ramp', value: number, time: number]> = [];
  constructor(public value: number) {}
  setValueAtTime(v: number, t: number) {
    this.calls.push(['set', v, t]);
  }
  linearRampToValueAtTime(v: number, t: number) {
    this.calls.push(['ramp', v, t]);
  }
}

class Node {
  next: Node | null = null;
  connect(to: Node) {
    this.next = to;
    return to;
  }
}

export class RecordedSource extends Node {
  buffer: unknown = null;
  playbackRate = new RecordedParam(1);
  onended: (() => void) | null = null;
  started = false;
  stoppedAt: number | null = null;
  constructor(private readonly ctx: RecordingAudioContext) {
    super();
  }
  start() {
    this.started = true;
    this.ctx.started.push(this);
  }
  stop(at?: number) {
    this.stoppedAt = at ?? this.ctx.currentTime;
  }
  get filter(): RecordedFilter {
    return this.next as RecordedFilter;
  }
  get gain(): RecordedParam {
    return (this.filter.next as RecordedGain).gain;
  }
  get output(): unknown {
    return this.filter.next?.next;
  }
}

export class RecordedFilter extends Node {
  type = '';
  frequency = new RecordedParam(350);
  Q = new RecordedParam(1);
}

export class RecordedGain extends Node {
  gain = new RecordedParam(1);
}

export class RecordingAudioContext {
  state: 'suspended' | 'running' = 'running';
  currentTime = 0;
  destination = new Node();
  started: RecordedSource[] = [];
  decodes = 0;
  resumeWorks = true;

  async resume() {
    if (this.resumeWorks) this.state = 'running';
  }

  async decodeAudioData(bytes: ArrayBuffer) {
    const text = new TextDecoder().decode(bytes);
    if (text.startsWith('bad')) throw new Error('Unable to decode audio data');
    this.decodes++;
    return { decodedFrom: text } as unknown as AudioBuffer;
  }

  createBufferSource() {
    return new RecordedSource(this);
  }

  createBiquadFilter() {
    return new RecordedFilter();
  }

  createGain() {
    return new RecordedGain();
  }
}

export function asContext(ctx: RecordingAudioContext): AudioContext {
  return ctx as unknown as AudioContext;
}
