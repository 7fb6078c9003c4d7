// How notes and computer keys reach the 16 pads, and how notes are named.

export type MappingMode = 'mpc' | 'minilab' | 'chromatic' | 'gm';

export const NOTE_NAMES = ['C', 'C#', 'D', 'D#', 'E', 'F', 'F#', 'G', 'G#', 'A', 'A#', 'B'] as const;

// Note 60 is "C4", as the engine names every note it measures (A1 is 55 Hz,
// MIDI 33; MIDI 38 is D2): the name of n mod 12, then ⌊n / 12⌋ − 1. One
// convention, so a played key, a measured root and a pad's label agree.
export function midiNoteName(n: number): string {
  return `${NOTE_NAMES[((n % 12) + 12) % 12]}${Math.floor(n / 12) - 1}`;
}

const mod16 = (n: number) => ((n % 16) + 16) % 16;

// General MIDI drum notes onto the pads; the rest by the modulo rule.
const GM_PADS: Record<number, number> = {
  35: 0, 36: 0, 38: 1, 40: 1, 39: 2, 37: 3, 41: 3, 42: 4, 44: 4, 46: 5, 69: 6, 70: 6,
  60: 7, 61: 7, 43: 8, 45: 8, 56: 9, 75: 9, 49: 10, 57: 10, 51: 11, 59: 11, 54: 12,
};

export function padForNote(n: number, mode: MappingMode): number {
  if (mode === 'chromatic') return n >= 48 && n <= 63 ? n - 48 : mod16(n);
  if (mode === 'gm') return GM_PADS[n] ?? mod16(n);
  if (n >= 36 && n <= 51) return n - 36;
  if (n >= 52 && n <= 67) return n - 52;
  return mod16(n - 36);
}

export interface KeyPad {
  pad: number;
  note: number;
}

// By physical key position, not by the character typed.
export const computerKeyMap: Readonly<Record<string, KeyPad>> = (() => {
  const map: Record<string, KeyPad> = {};
  const rows = [
    ['KeyZ', 'KeyX', 'KeyC', 'KeyV'],
    ['KeyA', 'KeyS', 'KeyD', 'KeyF'],
    ['KeyQ', 'KeyW', 'KeyE', 'KeyR'],
    ['Digit1', 'Digit2', 'Digit3', 'Digit4'],
  ];
  rows.flat().forEach((code, pad) => (map[code] = { pad, note: 36 + pad }));
  for (let i = 1; i <= 9; i += 1) map[`Numpad${i}`] = { pad: i - 1, note: 35 + i };
  return map;
})();
