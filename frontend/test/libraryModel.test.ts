import { describe, expect, it } from 'vitest';
import {
  filterSamples,
  folderRow,
  formatEngineDate,
  formatLength,
  freshHintShown,
  freshPercent,
  inspectorTotals,
  keyCounts,
  pitchName,
  sortedCategories,
  type SampleInfo,
} from '../src/libraryView/model';

describe('the fresh share', () => {
  it.each([
    [{ total_sounds: 0, fresh_count: 0 }, 100],
    [{}, 100],
    [{ total_sounds: 200, fresh_count: 61 }, 31], // 30.5 rounds up
    [{ total_sounds: 100, fresh_count: 29 }, 29],
    [{ total_sounds: 100, fresh_count: 30 }, 30],
    [{ total_sounds: 3, fresh_count: 3 }, 100],
  ])('%o gives %i %', (stats, percent) => {
    expect(freshPercent(stats)).toBe(percent);
  });

  it('hints at clearing the history below 30 % only', () => {
    expect([29, 30, 31].map(freshHintShown)).toEqual([true, false, false]);
  });
});

describe('a folder row', () => {
  it.each([
    [{ path: '/a', online: false, status: 'complete', files_found: 9 }, 'Offline Drive', true],
    [{ path: '/a', status: 'complete' }, '✓ 100% Verified (0 sounds)', true],
    [{ path: '/a', checkpoint_index: 120, total_files: 480, files_found: 120 }, 'Checkpoint: 120/480 (25%)', false],
    // no checkpoint: the files found are both the total and the done count
    [{ path: '/a', files_found: 5 }, '✓ 100% Verified (5 sounds)', true],
    [{ path: '/a', checkpoint_index: 2, total_files: 1050, files_found: 2 }, 'Checkpoint: 2/1,050 (0%)', false],
    [{ path: '/a', files_found: 1050, total_files: 1050, status: 'complete' }, '✓ 100% Verified (1,050 sounds)', true],
  ])('%o shows %s', (item, badge, complete) => {
    const row = folderRow(item);
    expect(row.badge).toBe(badge);
    expect(row.complete).toBe(complete);
  });
});

describe('categories and dates', () => {
  it('sorts categories by count, equal counts in reply order', () => {
    expect(sortedCategories({ Snare: 2, Kick: 5, Hihat: 2, Loop: 9 })).toEqual([
      ['Loop', 9],
      ['Kick', 5],
      ['Snare', 2],
      ['Hihat', 2],
    ]);
    expect(sortedCategories(undefined)).toEqual([]);
  });

  it('reads engine times as UTC and shows them in local time', () => {
    const shown = formatEngineDate('2026-03-01 18:30:00');
    expect(shown).toBe(new Date(Date.UTC(2026, 2, 1, 18, 30, 0)).toLocaleString());
    expect(formatEngineDate(null)).toBe('—');
    expect(formatEngineDate('')).toBe('—');
    expect(formatEngineDate('yesterday')).toBe('yesterday');
  });
});

const sound = (over: Partial<SampleInfo>): SampleInfo => ({ filepath: `/x/${over.filename}`, filename: 'x.wav', ...over });

describe('the folder inspector', () => {
  it.each([
    // no checkpoint record: the loaded sounds are both counts
    [null, 37, { total: 37, done: 37, percent: 100, complete: true }],
    [{ path: '/a', total_files: 0, checkpoint_index: 0 }, 0, { total: 0, done: 0, percent: 100, complete: false }],
    [{ path: '/a', total_files: 0, checkpoint_index: 0, status: 'complete' }, 0, { total: 0, done: 0, percent: 100, complete: true }],
    [{ path: '/a', total_files: 1050, checkpoint_index: 1050 }, 1000, { total: 1050, done: 1050, percent: 100, complete: true }],
    [{ path: '/a', total_files: 480, checkpoint_index: 120 }, 120, { total: 480, done: 120, percent: 25, complete: false }],
  ])('totals of %o with %i loaded', (info, loaded, expected) => {
    expect(inspectorTotals(info, loaded)).toEqual(expected);
  });

  it.each([
    ['F#2', 'F#'],
    ['a#3', 'A#'],
    [' C ', 'C'],
    ['', ''],
    [undefined, ''],
  ])('pitch name of %s is %s', (note, name) => {
    expect(pitchName(note)).toBe(name);
  });

  it('builds key counts from the sounds when the reply has none', () => {
    const samples = [sound({ note: 'A#3' }), sound({ note: 'A#1' }), sound({ note: '' }), sound({ note: 'C2' })];
    expect(keyCounts({ path: '/a', key_distribution: {} }, samples)).toEqual({ 'A#': 2, C: 1 });
    expect(keyCounts({ path: '/a', key_distribution: { D: 4 } }, samples)).toEqual({ D: 4 });
  });

  const samples = [
    sound({ filename: 'boom.wav', category_heuristic: 'Kick', note: 'C1' }),
    sound({ filename: 'thing.wav', category_heuristic: 'Percussion', tags: ['Kick-ish'], note: 'D3' }),
    sound({ filename: 'kick_loop.wav', category_heuristic: 'Loop', sample_type: 'loop', note: 'C2' }),
    sound({ filename: 'hat.wav', category_heuristic: 'Hihat', note: 'F#4' }),
  ];
  const none = { search: '', key: null, category: null, type: 'all' as const };
  it.each([
    [{ ...none, search: '  KICK ' }, ['boom.wav', 'thing.wav', 'kick_loop.wav']],
    [{ ...none, key: 'C' }, ['boom.wav', 'kick_loop.wav']],
    [{ ...none, category: 'Hihat' }, ['hat.wav']],
    [{ ...none, type: 'loop' as const }, ['kick_loop.wav']],
    [{ ...none, type: 'one_shot' as const, key: 'C' }, ['boom.wav']],
    [{ ...none, search: 'f#' }, ['hat.wav']],
  ])('filters %o', (filters, names) => {
    expect(filterSamples(samples, filters).map((s) => s.filename)).toEqual(names);
  });

  it.each([
    [0.4, '400ms'],
    [1.234, '1.23s'],
    [1, '1.00s'],
    [0.0004, '0ms'],
    [undefined, '0ms'],
  ])('length of %s is %s', (seconds, text) => {
    expect(formatLength(seconds)).toBe(text);
  });
});
