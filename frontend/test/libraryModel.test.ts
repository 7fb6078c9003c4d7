import { describe, expect, it } from 'vitest';
import {
  filterSamples,
  folderRow,
  formatEngineDate,
  formatLength,
  formatText,
  freshHintShown,
  freshPercent,
  inspectorTotals,
  keyCounts,
  listingNote,
  pitchName,
  recatalogEndText,
  recatalogLabel,
  recatalogStartText,
  type RecatalogStatus,
  sortedCategories,
  type SampleInfo,
  tempoText,
} from '../src/features/library/model';
import { allFolderSounds, type Exchange } from '../src/features/library/requests';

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
    // 144 files found, 4 of them unreadable: 140 sounds, as the folder's categories count them
    [{ path: '/a', files_found: 144, total_files: 144, status: 'complete', category_counts: { Kick: 100, Hihat: 40 } }, '✓ 100% Verified (140 sounds)', true],
    // the engine's count of playable sounds is the one shown
    [{ path: '/a', files_found: 359, total_files: 359, status: 'complete', category_counts: { Kick: 359 }, sound_count: 356 }, '✓ 100% Verified (356 sounds)', true],
  ])('%o shows %s', (item, badge, complete) => {
    const row = folderRow(item);
    expect(row.badge).toBe(badge);
    expect(row.complete).toBe(complete);
  });

  it('counts the same sounds on its badge and its line, offline too', () => {
    const item = { path: '/a', files_found: 359, total_files: 359, status: 'complete', sound_count: 356 };
    expect(folderRow(item).sounds).toBe(356);
    expect(folderRow({ ...item, online: false }).sounds).toBe(356);
    expect(folderRow({ path: '/a', files_found: 5 }).sounds).toBe(5);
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

  it.each([
    // the engine counts by full note text: every octave sums under its pitch name
    [{ A1: 2, A3: 3, 'F#1': 1, C: 4, C2: 1 }, { A: 5, 'F#': 1, C: 5 }],
    [{ 'a#2': 1, 'A#': 2 }, { 'A#': 3 }],
    [{ D: 4 }, { D: 4 }],
  ])('sums the octaves of %o into %o', (distribution, counts) => {
    expect(keyCounts({ path: '/a', key_distribution: distribution }, [sound({ note: 'B1' })])).toEqual(counts);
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

  it.each([
    [{ sample_type: 'one_shot', bpm: 120 }, 'One-Shot Hit'],
    [{ sample_type: 'loop', bpm: 83 }, '83 BPM'],
    [{ category_heuristic: 'Loop', sample_type: 'one_shot', bpm: 92 }, '92 BPM'],
    [{ sample_type: 'loop', bpm: 0 }, 'Loop · tempo unknown'],
  ])('the tempo line of %o is %s', (fields, text) => {
    expect(tempoText(sound(fields))).toBe(text);
  });

  it.each([
    [{ sample_rate: 48000, bit_depth: 24 }, '48kHz / 24-bit'],
    [{ sample_rate: 44100, bit_depth: 16 }, '44.1kHz / 16-bit'],
    [{ sample_rate: 0, bit_depth: 0 }, 'format not measured'],
    [{}, 'format not measured'],
  ])('the format of %o is %s', (fields, text) => {
    expect(formatText(sound(fields))).toBe(text);
  });
});

describe('the inspector reads a folder page after page', () => {
  // A folder of `size` sounds answered in pages, as the engine pages by offset.
  const folder = (size: number, failAt?: number) => {
    const offsets: number[] = [];
    const get = async (offset: number): Promise<Exchange> => {
      offsets.push(offset);
      if (offset === failAt) return { ok: false, status: 500, reply: {} };
      const rows = Array.from({ length: Math.max(0, Math.min(3, size - offset)) }, (_, i) => ({ filepath: `/f/${offset + i}` }));
      return { ok: true, status: 200, reply: { folder_info: offset === 0 ? { path: '/f' } : null, samples: rows } };
    };
    return { offsets, get };
  };

  it.each([
    [7, [0, 3, 6]],
    [6, [0, 3, 6]], // a full last page asks once more and gets none
    [2, [0]],
    [0, [0]],
  ])('%i sounds in pages of 3 are asked at offsets %o', async (size, asked) => {
    const f = folder(size);
    const x = await allFolderSounds(f.get, 3);
    expect(f.offsets).toEqual(asked);
    expect(x).toMatchObject({ ok: true, complete: true, info: { path: '/f' } });
    expect((x.samples as { filepath: string }[]).map((s) => s.filepath)).toEqual(Array.from({ length: size }, (_, i) => `/f/${i}`));
  });

  it('keeps what was read when a later page fails, and fails when the first does', async () => {
    const later = await allFolderSounds(folder(9, 6).get, 3);
    expect(later).toMatchObject({ ok: true, complete: false });
    expect(later.samples).toHaveLength(6);
    expect(await allFolderSounds(folder(9, 0).get, 3)).toMatchObject({ ok: false, samples: [] });
  });
});

describe('the re-catalog texts say what ran, by rule', () => {
  const base: RecatalogStatus = { running: false, processed: 22, total: 22, reclassified: 5, cancelled: false, unreadableCount: 0, error: null };
  it.each([
    [0, 'Nothing to re-catalog: every sound is named for its role, silent or longer than 4 s (by rule, no model).'],
    [1, 'Re-catalog started by rule — checking the stored role of 1 sound.'],
    [22, 'Re-catalog started by rule — checking the stored role of 22 sounds.'],
  ])('start with %i queued', (queued, text) => {
    expect(recatalogStartText(queued)).toBe(text);
  });
  it.each([
    [base, 'ok', 'Re-catalog complete (by rule) — 22 of 22 sounds looked at, 5 reclassified.'],
    [{ ...base, unreadableCount: 1 }, 'ok', 'Re-catalog complete (by rule) — 22 of 22 sounds looked at, 5 reclassified; 1 file could not be read.'],
    [{ ...base, processed: 7, cancelled: true }, 'ok', 'Re-catalog stopped by you — 7 of 22 sounds looked at, 5 reclassified.'],
    [
      { ...base, processed: 3, error: 'Could not write to the library: disk I/O error' },
      'error',
      'Re-catalog stopped: Could not write to the library: disk I/O error (3 of 22 sounds looked at, 5 reclassified).',
    ],
  ])('end %#', (status, type, text) => {
    expect(recatalogEndText(status)).toEqual({ type, text });
  });
  it.each([
    [{ ...base, running: true }, 'Measuring each sound by rule…'],
    [base, 'Re-catalog complete'],
    [{ ...base, cancelled: true }, 'Re-catalog stopped'],
    [{ ...base, error: 'x' }, 'Re-catalog stopped'],
  ])('label %#', (status, label) => {
    expect(recatalogLabel(status)).toBe(label);
  });
});

describe('a listing cut short says so', () => {
  it.each([
    [{ listed: 50000, total: 100000, truncated: true }, 'Showing the newest 50,000 of 100,000 sounds.'],
    [{ listed: 3, total: 3, truncated: false }, ''],
    [{ listed: 3, total: 3, truncated: true }, ''],
    [{}, ''],
    [{ listed: '50000', total: 'lots', truncated: 'yes' }, ''],
  ])('%o', (reply, note) => {
    expect(listingNote(reply)).toBe(note);
  });
});
