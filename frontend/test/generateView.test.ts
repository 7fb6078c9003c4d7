import { describe, expect, it } from 'vitest';
import { spreadAcrossCategories } from '../src/features/generate/spread';
import { INITIAL_KIT_SETTINGS, withCuration, withKitMode } from '../src/features/generate/kitSettings';
import { CURATION_CHOICES } from '../src/features/generate/choices';
import { generationBody, scanOutcome } from '../src/features/generate/requests';

const s = (path: string, category: string) => ({ filepath: path, category_heuristic: category });
const count = (list: Array<Record<string, unknown>>) =>
  list.reduce<Record<string, number>>((m, x) => ({ ...m, [String(x.category_heuristic)]: (m[String(x.category_heuristic)] ?? 0) + 1 }), {});

describe('the sounds a generation request carries', () => {
  // a folder sorted 808s first: 220 basses, then 20 each of four drums
  const folder = [
    ...Array.from({ length: 220 }, (_, i) => s(`/k/808_${String(i).padStart(3, '0')}.wav`, 'Bass')),
    ...['Clap', 'Hihat', 'Kick', 'Snare'].flatMap((c) => Array.from({ length: 20 }, (_, i) => s(`/k/${c}_${String(i).padStart(2, '0')}.wav`, c))),
  ];

  it.each([
    ['fewer than the limit stay whole and in order', [s('/b', 'Kick'), s('/a', 'Bass')], 200, ['/b', '/a']],
    ['round-robin over categories, each in path order', [s('/a1', 'A'), s('/a2', 'A'), s('/a3', 'A'), s('/b1', 'B'), s('/c1', 'C')], 4, ['/a1', '/a2', '/b1', '/c1']],
    ['a category met late by path still gets its turn', [s('/z', 'Kick'), s('/a', 'Bass'), s('/b', 'Bass'), s('/c', 'Bass')], 2, ['/a', '/z']],
  ])('%s', (_, samples, limit, paths) => {
    expect(spreadAcrossCategories(samples, limit).map((x) => x.filepath)).toEqual(paths);
  });

  it('300 sounds sorted 808s first send 200 with every category in it, in path order', () => {
    const sent = spreadAcrossCategories(folder, 200);
    expect(sent).toHaveLength(200);
    expect(count(sent)).toEqual({ Bass: 120, Clap: 20, Hihat: 20, Kick: 20, Snare: 20 });
    const paths = sent.map((x) => String(x.filepath));
    expect(paths).toEqual([...paths].sort());
    // the request body itself carries the spread
    const body = generationBody({
      folders: ['/k'], useLibrary: false, scannedSamples: folder, modelName: '', llmUrl: '', direction: '',
      strictMode: false, includeMelodic: false, includeLoops: false, kitType: 'standard', kitMode: 'standard_16',
      padPresetId: 'mpc-standard', curationMode: 'short_one_shots', maxDurationSec: 2, articulations: true, outputDir: '',
    });
    expect(count(body.pre_scanned_samples as Array<Record<string, unknown>>)).toEqual(count(sent));
  });
});

describe('kit settings and their companions', () => {
  const curation = (mode: string) => CURATION_CHOICES.find((c) => c.mode === mode)!;
  it.each([
    ['clip matrix', (x: typeof INITIAL_KIT_SETTINGS) => withKitMode(x, 'clip_8x8'), { includeLoops: true, includeMelodic: true, mpcLive3: false }],
    ['64 zones', (x: typeof INITIAL_KIT_SETTINGS) => withKitMode(x, 'mpce_64'), { mpcLive3: true, includeLoops: false }],
    ['clip matrix, then short one-shots', (x: typeof INITIAL_KIT_SETTINGS) => withCuration(withKitMode(x, 'clip_8x8'), curation('short_one_shots')),
      { includeLoops: false, includeMelodic: true, lengthCap: 2 }],
    ['extended samples', (x: typeof INITIAL_KIT_SETTINGS) => withCuration(x, curation('extended_samples')), { includeMelodic: true, includeLoops: false, lengthCap: 8 }],
    ['loops and truncate', (x: typeof INITIAL_KIT_SETTINGS) => withCuration(x, curation('loops_and_truncate')), { includeMelodic: true, includeLoops: true, lengthCap: 2 }],
  ])('%s', (_, change, want) => {
    expect(change(INITIAL_KIT_SETTINGS)).toMatchObject(want);
  });
});

describe('what the folder scans add up to', () => {
  it.each([
    ['nothing found', [{ folder: '/a', samples: [] }], null, 'No samples found in selected folders.'],
    ['only failures: the first one', [{ folder: '/a', failure: '/a: Path does not exist' }, { folder: '/b', failure: '/b: Scan failed' }], null, '/a: Path does not exist'],
    ['one failure among three', [{ folder: '/a', samples: [s('/x', 'Kick'), s('/y', 'Snare')] }, { folder: '/gone', failure: '/gone: Path does not exist' }, { folder: '/b', samples: [s('/x', 'Kick')] }],
      { totalFolders: 3, successfulFolders: 2, failedFolders: 1, uniqueSamples: 2 }, 'Warning: 1 folder(s) failed to scan. Continuing with 2 samples found.'],
  ])('%s', (_, scans, summary, message) => {
    const outcome = scanOutcome(scans);
    expect(outcome.summary).toEqual(summary);
    expect(outcome.message).toBe(message);
  });
});
