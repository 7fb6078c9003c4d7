// The user's own grooves: read from Standard MIDI Files or JSON event files,
// checked, and kept in browser storage newest first.
import type { Groove, GrooveEvent } from './grooves';

export const CUSTOM_GROOVES_KEY = 'mpc_custom_uploaded_grooves_v1';

// General MIDI drum notes onto the 16 pads; any other note goes to
// (note - 36) mod 16.
const NOTE_TO_PAD: ReadonlyMap<number, number> = new Map(
  (
    [
      [0, [36]],
      [1, [37, 38, 40]],
      [2, [39]],
      [3, [35]],
      [4, [42, 44]],
      [5, [46]],
      [6, [69, 70]],
      [7, [60, 61, 62, 63, 64]],
      [8, [41, 43, 45, 47, 48]],
      [9, [54, 56, 75]],
      [10, [49, 55, 57]],
      [11, [51, 52, 53, 59]],
    ] as const
  ).flatMap(([pad, notes]) => notes.map((n) => [n, pad] as const)),
);

export function padForNote(note: number): number {
  const mapped = NOTE_TO_PAD.get(note);
  if (mapped !== undefined) return mapped;
  return (((note - 36) % 16) + 16) % 16;
}

function fallbackBeat(bars: number): GrooveEvent[] {
  const events: GrooveEvent[] = [];
  for (let bar = 0; bar < bars; bar++) {
    const base = bar * 16;
    events.push(
      { step: base, padIndex: 0, velocity: 1 },
      { step: base + 4, padIndex: 1, velocity: 0.9 },
      { step: base + 8, padIndex: 0, velocity: 0.95 },
      { step: base + 12, padIndex: 1, velocity: 1 },
    );
    for (let s = 0; s < 16; s += 2) events.push({ step: base + s, padIndex: 4, velocity: 0.65 });
  }
  return events;
}

class Truncated extends Error {}

// The note-on events of a Standard MIDI File as groove steps. Never throws:
// a damaged file keeps the notes read before the damage, and a file without
// any note gives a plain backbeat.
export function parseMidiGroove(input: ArrayBuffer | Uint8Array, bars = 4): GrooveEvent[] {
  const data = input instanceof Uint8Array ? input : new Uint8Array(input);
  const totalSteps = bars * 16;
  const events: GrooveEvent[] = [];
  const tag = (at: number, text: string) =>
    at + 4 <= data.length && [...text].every((ch, i) => data[at + i] === ch.charCodeAt(0));

  if (tag(0, 'MThd')) {
    try {
      let division = data.length >= 14 ? (data[12] << 8) | data[13] : 0;
      if (division === 0 || (division & 0x8000) !== 0) division = 480;
      const ticksPerStep = division / 4;

      let pos = 14;
      while (data.length - pos >= 9) {
        if (!tag(pos, 'MTrk')) {
          pos++;
          continue;
        }
        const length = ((data[pos + 4] << 24) >>> 0) + (data[pos + 5] << 16) + (data[pos + 6] << 8) + data[pos + 7];
        const end = Math.min(pos + 8 + length, data.length);
        let p = pos + 8;
        const byte = () => {
          if (p >= end) throw new Truncated(`track data ends early at byte ${p}`);
          return data[p++];
        };
        const varLen = () => {
          let value = 0;
          for (;;) {
            const b = byte();
            value = value * 128 + (b & 0x7f);
            if ((b & 0x80) === 0) return value;
          }
        };
        const skip = (n: number) => {
          if (p + n > end) throw new Truncated(`track data ends early at byte ${end}`);
          p += n;
        };
        let ticks = 0;
        let running = 0;
        while (p < end) {
          ticks += varLen();
          if (p < end && (data[p] & 0x80) !== 0) running = byte();
          const status = running;
          if (status === 0) throw new Error('event without a status byte');
          const kind = status & 0xf0;
          if (status === 0xff) {
            byte();
            skip(varLen());
          } else if (status === 0xf0 || status === 0xf7) {
            while (byte() !== 0xf7) {
              // system exclusive payload
            }
          } else if (kind === 0x90) {
            const note = byte();
            const velocity = byte();
            if (velocity > 0) {
              const step = ((Math.round(ticks / ticksPerStep) % totalSteps) + totalSteps) % totalSteps;
              events.push({ step, padIndex: padForNote(note), velocity: Math.max(0.2, velocity / 127) });
            }
          } else if (kind === 0x80 || kind === 0xa0 || kind === 0xb0 || kind === 0xe0) {
            skip(2);
          } else if (kind === 0xc0 || kind === 0xd0) {
            skip(1);
          } else {
            throw new Error(`unknown status byte 0x${status.toString(16)}`);
          }
        }
        pos = end;
      }
    } catch (error) {
      console.warn('MIDI parse warning:', error);
    }
  }
  return events.length > 0 ? events : fallbackBeat(bars);
}

export interface GrooveFile {
  name: string;
  text(): Promise<string>;
  arrayBuffer(): Promise<ArrayBuffer>;
}

const isInt = (v: unknown): v is number => typeof v === 'number' && Number.isInteger(v);

// Why an uploaded event list cannot be played, or nothing when it can.
export function grooveEventsProblem(events: unknown[], bars: number): string | undefined {
  const lastStep = bars * 16 - 1;
  for (let i = 0; i < events.length; i++) {
    const e = events[i] as Partial<Record<keyof GrooveEvent, unknown>> | null;
    const ok =
      e !== null &&
      typeof e === 'object' &&
      isInt(e.step) &&
      e.step >= 0 &&
      e.step <= lastStep &&
      isInt(e.padIndex) &&
      e.padIndex >= 0 &&
      e.padIndex <= 15 &&
      typeof e.velocity === 'number' &&
      e.velocity >= 0 &&
      e.velocity <= 1;
    if (!ok) {
      return `Event ${i + 1} of this pattern cannot be played: each event needs a whole step from 0 to ${lastStep}, a pad index from 0 to 15 and a velocity from 0 to 1.`;
    }
  }
  return undefined;
}

function baseName(fileName: string): string {
  const dot = fileName.lastIndexOf('.');
  return dot > 0 ? fileName.slice(0, dot) : fileName;
}

// The number a new groove's id carries: the time, moved past the last one
// given and past every stored groove's, so two files read in the same
// millisecond do not share an id (saving the second would replace the first).
let lastStamp = 0;
function freshStamp(): number {
  const taken = loadCustomGrooves().map((g) => Number(/^custom_(?:midi_)?(\d+)$/.exec(String(g?.id))?.[1] ?? 0));
  lastStamp = Math.max(Date.now(), lastStamp + 1, ...taken.map((n) => n + 1));
  return lastStamp;
}

// A groove from an uploaded file. Fails when the file cannot be read, when a
// ".json" file is not JSON, or when its events cannot be played.
export async function parseGrooveFile(file: GrooveFile, bars = 4, name = ''): Promise<Groove> {
  const title = name.trim() || baseName(file.name);
  if (file.name.endsWith('.json')) {
    const parsed = JSON.parse(await file.text()) as Record<string, unknown> | null;
    if (parsed && typeof parsed === 'object' && Array.isArray(parsed.events)) {
      const fileBars = parsed.bars;
      if (fileBars !== undefined && !(isInt(fileBars) && fileBars > 0)) {
        throw new Error('The pattern\'s "bars" must be a whole number above 0.');
      }
      const grooveBars = (fileBars as number | undefined) ?? bars;
      const problem = grooveEventsProblem(parsed.events, grooveBars);
      if (problem) throw new Error(problem);
      const bpm = parsed.bpm;
      return {
        id: `custom_${freshStamp()}`,
        name: title,
        genre: typeof parsed.genre === 'string' && parsed.genre !== '' ? parsed.genre : 'Custom',
        defaultBpm: typeof bpm === 'number' && Number.isFinite(bpm) && bpm > 0 ? bpm : 120,
        bars: grooveBars,
        description:
          typeof parsed.description === 'string' && parsed.description !== ''
            ? parsed.description
            : `Custom ${bars}-bar drum pattern`,
        events: (parsed.events as GrooveEvent[]).map((e) => ({ step: e.step, padIndex: e.padIndex, velocity: e.velocity })),
        isCustom: true,
      };
    }
  }
  const events = parseMidiGroove(await file.arrayBuffer(), bars);
  return {
    id: `custom_midi_${freshStamp()}`,
    name: title,
    genre: 'Custom Groove',
    defaultBpm: 120,
    bars,
    description: `Uploaded ${bars}-bar MIDI pattern (${events.length} notes parsed)`,
    events,
    isCustom: true,
  };
}

export function loadCustomGrooves(): Groove[] {
  try {
    const raw = localStorage.getItem(CUSTOM_GROOVES_KEY);
    if (raw === null) return [];
    const list = JSON.parse(raw) as unknown;
    return Array.isArray(list) ? (list as Groove[]) : [];
  } catch {
    return [];
  }
}

export function saveCustomGroove(groove: Groove): void {
  try {
    const list = loadCustomGrooves().filter((g) => g?.id !== groove.id);
    localStorage.setItem(CUSTOM_GROOVES_KEY, JSON.stringify([groove, ...list]));
  } catch (error) {
    console.error('Failed to save custom drum pattern:', error);
  }
}

export function deleteCustomGroove(id: string): void {
  try {
    const list = loadCustomGrooves().filter((g) => g?.id !== id);
    localStorage.setItem(CUSTOM_GROOVES_KEY, JSON.stringify(list));
  } catch (error) {
    console.error('Failed to delete custom drum pattern:', error);
  }
}
