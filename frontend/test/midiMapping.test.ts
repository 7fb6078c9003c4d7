import { describe, expect, it } from 'vitest';
import { computerKeyMap, midiNoteName, padForNote, type MappingMode } from '../src/features/midi/mapping';

describe('note names', () => {
  it.each([
    // 60 is C4 and 38 is D2, as the engine names the notes it measures
    [0, 'C-1'],
    [1, 'C#-1'],
    [35, 'B1'],
    [36, 'C2'],
    [38, 'D2'],
    [48, 'C3'],
    [60, 'C4'],
    [63, 'D#4'],
    [127, 'G9'],
  ])('note %i is %s', (n, name) => expect(midiNoteName(n)).toBe(name));
});

describe('notes onto pads', () => {
  const cases: Array<[MappingMode, number, number]> = [
    ['mpc', 36, 0],
    ['mpc', 51, 15],
    ['mpc', 52, 0],
    ['mpc', 67, 15],
    ['mpc', 35, 15],
    ['mpc', 100, 0],
    ['mpc', 0, 12],
    ['minilab', 44, 8],
    ['chromatic', 48, 0],
    ['chromatic', 63, 15],
    ['chromatic', 47, 15],
    ['chromatic', 64, 0],
    ['gm', 35, 0],
    ['gm', 38, 1],
    ['gm', 39, 2],
    ['gm', 37, 3],
    ['gm', 42, 4],
    ['gm', 46, 5],
    ['gm', 70, 6],
    ['gm', 61, 7],
    ['gm', 45, 8],
    ['gm', 75, 9],
    ['gm', 57, 10],
    ['gm', 59, 11],
    ['gm', 54, 12],
    ['gm', 62, 14], // not in the drum table: modulo 16
    ['gm', 47, 15],
  ];
  it.each(cases)('%s: note %i → pad %i', (mode, note, pad) => expect(padForNote(note, mode)).toBe(pad));
});

describe('computer keys', () => {
  it.each([
    ['KeyZ', 0, 36],
    ['KeyV', 3, 39],
    ['KeyA', 4, 40],
    ['KeyR', 11, 47],
    ['Digit1', 12, 48],
    ['Digit4', 15, 51],
    ['Numpad1', 0, 36],
    ['Numpad9', 8, 44],
  ])('%s plays pad %i with note %i', (code, pad, note) => expect(computerKeyMap[code]).toEqual({ pad, note }));

  it.each(['Numpad0', 'KeyB', 'Digit5', 'Space', 'KeyT'])('%s plays nothing', (code) =>
    expect(computerKeyMap[code]).toBeUndefined(),
  );
});
