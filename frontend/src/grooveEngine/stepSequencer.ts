// The groove clock: walks a groove in sixteenth notes and reports each pad hit
// and each step. It makes no sound itself; the groove player connects it to
// the preview engine.
import { builtinGrooves, type Groove } from './grooves';

export type TriggerPad = (padIndex: number, velocity: number) => void;
export type StepChange = (step: number, bar: number, beat: number) => void;

const MIN_BPM = 40;
const MAX_BPM = 220;

export class StepSequencer {
  private playing = false;
  private currentStep = 0;
  private timer: ReturnType<typeof setTimeout> | null = null;
  private pattern: Groove = builtinGrooves[0];
  private bpm = builtinGrooves[0].defaultBpm;
  private onTriggerPad: TriggerPad | null = null;
  private onStepChange: StepChange | null = null;
  private origin = 0;

  // `now` is the page's high-resolution clock; tests hand in their own.
  constructor(private readonly now: () => number = () => performance.now()) {}

  setCallbacks(trigger: TriggerPad | null, step: StepChange | null): void {
    this.onTriggerPad = trigger;
    this.onStepChange = step;
  }

  setPattern(groove: Groove, keepBpm = false): void {
    this.pattern = groove;
    if (!keepBpm) this.bpm = groove.defaultBpm;
    this.currentStep = this.currentStep % this.length();
  }

  getPattern(): Groove {
    return this.pattern;
  }

  getBpm(): number {
    return this.bpm;
  }

  getIsPlaying(): boolean {
    return this.playing;
  }

  getCurrentStep(): number {
    return this.currentStep;
  }

  setBpm(bpm: number): void {
    const rounded = Math.round(bpm);
    this.bpm = Math.min(MAX_BPM, Math.max(MIN_BPM, Number.isFinite(rounded) ? rounded : this.bpm));
  }

  start(): void {
    if (this.playing) return;
    this.playing = true;
    this.currentStep = 0;
    this.origin = this.now();
    this.tick();
  }

  stop(): void {
    this.playing = false;
    if (this.timer !== null) clearTimeout(this.timer);
    this.timer = null;
    this.currentStep = 0;
    this.onStepChange?.(0, 1, 1);
  }

  toggle(): void {
    if (this.playing) this.stop();
    else this.start();
  }

  private length(): number {
    return Math.max(1, (this.pattern.bars || 4) * 16);
  }

  private tick = (): void => {
    this.timer = null;
    if (!this.playing) return;
    const step = this.currentStep;
    // A callback that throws costs that one hit, never the loop.
    const guarded = (call: () => void) => {
      try {
        call();
      } catch (error) {
        console.warn('Groove step failed:', error);
      }
    };
    for (const event of this.pattern.events) {
      if (event.step === step) guarded(() => this.onTriggerPad?.(event.padIndex, event.velocity));
    }
    guarded(() => this.onStepChange?.(step, Math.floor(step / 16) + 1, Math.floor((step % 16) / 4) + 1));
    this.currentStep = (step + 1) % this.length();

    const stepMs = 60000 / this.bpm / 4;
    this.origin += stepMs;
    const now = this.now();
    if (this.origin < now) this.origin = now + stepMs;
    if (this.playing) this.timer = setTimeout(this.tick, Math.max(0, this.origin - now));
  };
}
