// The enhancer view's rules as tables: loudness match, queue, display
// fall-backs, spectrum bars, the files handed back and the install folder.
import { describe, expect, it } from 'vitest';
import { polishBanner } from '../src/features/kit/model';
import {
  FIX_GROUPS,
  barHeight,
  batchOutcome,
  polishOutcome,
  changeParam,
  folderOf,
  harshnessCut,
  harshnessFreq,
  installFolder,
  isSupportedAudio,
  lastComponent,
  loadStatus,
  matchedVolume,
  mergeQueue,
  removeFromQueue,
  sendBackItems,
  spectrumBars,
  stemOf,
  batchFolder,
  keptRenderPath,
} from '../src/features/enhancer/model';

describe('matched loudness', () => {
  const before = { rms_db: -18 };
  it.each([
    ['6 dB louder plays at about half', 'B', true, before, { rms_db: -12 }, 10 ** (-6 / 20)],
    ['a quieter render plays at full volume', 'B', true, before, { rms_db: -24 }, 1],
    ['equal loudness plays at full volume', 'B', true, before, { rms_db: -18 }, 1],
    ['never below 0.1', 'B', true, before, { rms_db: 30 }, 0.1],
    ['side A is never turned down', 'A', true, before, { rms_db: -12 }, 1],
    ['the switch off leaves full volume', 'B', false, before, { rms_db: -12 }, 1],
    ['without a render', 'B', true, before, null, 1],
    ['a non-finite level', 'B', true, { rms_db: -Infinity }, { rms_db: -12 }, 1],
  ] as const)('%s', (_what, side, matched, b, a, want) => {
    expect(matchedVolume(side, matched, b, a)).toBeCloseTo(want, 5);
  });
  it('6 dB is about 0.5', () => expect(matchedVolume('B', true, { rms_db: -18 }, { rms_db: -12 })).toBeCloseTo(0.5, 1));
});

describe('queue', () => {
  it.each([
    ['replace', ['/a.wav'], ['/b.wav', '/c.wav'], false, ['/b.wav', '/c.wav']],
    ['append without repeats, first seen wins', ['/a.wav', '/b.wav'], ['/b.wav', '/c.wav', '/a.wav'], true, ['/a.wav', '/b.wav', '/c.wav']],
    ['a repeated drop replaces with one of each', [], ['/a.wav', '/a.wav'], false, ['/a.wav']],
  ])('%s', (_what, queue, paths, append, want) => {
    expect(mergeQueue(queue, paths, append)).toEqual(want);
  });
  it.each([
    ['the current entry gives way to the first left', ['/a', '/b', '/c'], '/b', '/b', ['/a', '/c'], '/a'],
    ['another entry leaves the current one', ['/a', '/b'], '/a', '/b', ['/a'], '/a'],
    ['the last entry leaves nothing', ['/a'], '/a', '/a', [], ''],
  ])('%s', (_what, queue, current, path, wantQueue, wantCurrent) => {
    expect(removeFromQueue(queue, current, path)).toEqual({ queue: wantQueue, current: wantCurrent });
  });
  it('files it takes and the status texts', () => {
    expect(['a.WAV', 'b.aiff', 'c.Flac', 'd.snd', 'e.mp3', 'f.ogg', 'g.aif'].every(isSupportedAudio)).toBe(true);
    expect(['a.txt', 'wav', 'b.wav.zip', 'c.m4a'].some(isSupportedAudio)).toBe(false);
    expect(loadStatus(['/x/kick.wav'])).toBe('📥 Loaded 1 audio file into Sample Source! ');
    expect(loadStatus(['C:\\Kits\\Snare.wav', '/b.wav'])).toBe(
      `📥 Loaded 2 audio files into Sample Source! Auditioning "Snare.wav". Click 'Enhance All' to batch process.`,
    );
  });
  it.each([
    ['C:\\Kits\\Snare.wav', 'Snare.wav', 'C:\\Kits', 'Snare'],
    ['/home/me/kick.final.wav', 'kick.final.wav', '/home/me', 'kick.final'],
    ['loose.wav', 'loose.wav', '', 'loose'],
    ['/dir/', '', '/dir', 'sample'],
  ])('paths of %s', (path, last, folder, stem) => {
    expect(lastComponent(path)).toBe(last);
    expect(folderOf(path)).toBe(folder);
    expect(stemOf(path)).toBe(stem);
  });
});

describe('controls', () => {
  it.each([
    [{ harshness_freq: 0, harshness_cut_db: 2 }, 3800, 2],
    [{}, 3800, 1.5],
    [{ harshness_freq: 4200 }, 4200, 1.5],
  ])('harshness fall-backs of %j', (p, freq, cut) => {
    expect(harshnessFreq(p)).toBe(freq);
    expect(harshnessCut(p)).toBe(cut);
  });
  it('readouts of the mud group and the mono guard', () => {
    const mud = FIX_GROUPS.find((g) => g.id === 'mud')!;
    expect(mud.readout({ mud_freq: 299.6, mud_cut_db: 3 })).toBe('300 Hz · -3.0 dB');
    const mono = FIX_GROUPS.find((g) => g.id === 'mono')!;
    expect(mono.readout({ strict_mono_sub: false })).toBe('○ Bypassed');
    expect(mono.readout(changeParam({ strict_mono_sub: false }, 'strict_mono_sub'))).toBe('● Active');
    expect(changeParam({ mud_freq: 300, vibe_name: 'Pop' }, 'mud_freq', '250')).toEqual({ mud_freq: 250, vibe_name: 'Pop' });
  });
  it('spectrum bars', () => {
    const bars = spectrumBars({ spectrum_8bands: [1, 0.5, 0, 0, 0, 0, 0, 0.02] }, null);
    expect(bars.map((b) => b.label)).toEqual(['Sub', 'Bass', 'Mud', 'Mid', 'Punch', 'Snap', 'Air', 'Ultra']);
    expect(bars[1]).toEqual({ label: 'Bass', pre: 0.5, post: 0.5 });
    expect(spectrumBars(null, { spectrum_8bands: [0.3] })[0]).toEqual({ label: 'Sub', pre: 0, post: 0.3 });
    expect([0, 0.02, 0.5, 1, 3].map(barHeight)).toEqual([6, 6, 50, 100, 100]);
  });
});

describe('send back', () => {
  const kit = [
    { filepath: '/k/kick.wav', filename: 'kick.wav', pad_index: 0 },
    { filepath: '/k/snare.wav', filename: 'snare.wav' },
    { filepath: '/k/hat.wav', filename: 'hat.wav', pad_index: 7 },
  ];
  it('pairs batch outputs with kit samples by source path, not position', () => {
    // The batch skipped the kick, so the outputs are one place off.
    const items = sendBackItems({
      kitSamples: kit,
      batchFiles: [
        { source: '/k/snare.wav', output: '/out/Kit_Snare_01.wav' },
        { source: '/k/hat.wav', output: '/out/Kit_Hihat_01.wav' },
      ],
      enhancedFile: '/k/kick_enhanced.wav',
      currentFile: 'kick.wav',
    });
    expect(items.map((i) => i.filepath)).toEqual(['/k/kick_enhanced.wav', '/out/Kit_Snare_01.wav', '/out/Kit_Hihat_01.wav']);
    expect(items.map((i) => i.pad_index)).toEqual([0, 1, 7]);
    expect(items[1]).toMatchObject({ filename: 'Kit_Snare_01.wav', is_polished: true });
  });
  it('a polished sound that is none of the kit pads goes onto the first free pad, and with all sixteen taken onto none', () => {
    const kept = '/home/p/Music/MPC/Expansions/Enhanced_Samples/Triangle 1_enhanced.wav';
    const items = sendBackItems({ kitSamples: kit, batchFiles: [], enhancedFile: kept, currentFile: '/packs/Triangle 1.wav', instrument: 'Percussion' });
    expect(items.map((i) => [i.filepath, i.pad_index])).toEqual([
      ['/k/kick.wav', 0],
      ['/k/snare.wav', 1],
      ['/k/hat.wav', 7],
      [kept, 2],
    ]);
    expect(items[3]).toMatchObject({ category: 'Percussion', is_polished: true });
    const full = Array.from({ length: 16 }, (_, i) => ({ filepath: `/k/${i}.wav`, pad_index: i }));
    const none = sendBackItems({ kitSamples: full, batchFiles: [], enhancedFile: kept, currentFile: '/packs/Triangle 1.wav' });
    expect(none.map((i) => i.filepath)).not.toContain(kept);
  });
  it('unpolished kit samples travel unchanged but for their pad index', () => {
    const items = sendBackItems({ kitSamples: kit, batchFiles: [], enhancedFile: '', currentFile: '' });
    expect(items[1]).toEqual({ filepath: '/k/snare.wav', filename: 'snare.wav', pad_index: 1 });
  });
  it.each([
    ['batch outputs', [{ source: '/a.wav', output: '/o/Kit_Kick_01.WAV' }], '', '', [['/o/Kit_Kick_01.WAV', 'Kit_Kick_01', 'Drums']]],
    ['the enhanced file', [], '/e/kick_enhanced.wav', '/e/kick.wav', [['/e/kick_enhanced.wav', 'kick_enhanced', 'Snare']]],
    ['nothing loaded', [], '', '', []],
  ])('without a kit: %s', (_what, batchFiles, enhancedFile, currentFile, want) => {
    const items = sendBackItems({ kitSamples: [], batchFiles, enhancedFile, currentFile, instrument: 'Snare' });
    expect(items.map((i) => [i.filepath, i.name, i.category])).toEqual(want);
  });
  it.each([
    ['/kits/Boom', '/x/a_enhanced.wav', '/y/a.wav', '/kits/Boom'],
    ['', 'C:\\Kits\\Snare_enhanced.wav', 'C:\\Kits\\Snare.wav', 'C:\\Kits'],
    ['', '', '/y/a.wav', '/y'],
    ['', '', '', ''],
  ])('install folder of (%s, %s, %s)', (kitDir, enhanced, current, want) => {
    expect(installFolder(kitDir, enhanced, current)).toBe(want);
  });
});

describe('where polished sounds are written and said to be', () => {
  it.each([
    ['/home/p/Music/MPC/Expansions', '/packs/Drums/Triangle 1.wav', '/home/p/Music/MPC/Expansions/Enhanced_Samples/Triangle 1_enhanced.wav'],
    ['/home/p/Music/MPC/Expansions/', '/packs/kick.aif', '/home/p/Music/MPC/Expansions/Enhanced_Samples/kick_enhanced.wav'],
    ['C:\\Users\\p\\Music\\MPC\\Expansions', 'D:\\Packs\\snare.wav', 'C:\\Users\\p\\Music\\MPC\\Expansions\\Enhanced_Samples\\snare_enhanced.wav'],
    ['', '/packs/kick.wav', ''],
  ])('a render of %s kept from %s goes to %s, never beside the source', (root, source, want) => {
    expect(keptRenderPath(root, source)).toBe(want);
  });
  it.each([
    ['the files it wrote', ['/r/Enhanced_Samples/a.wav'], '/elsewhere', '/r/Enhanced_Samples'],
    ['the engine root without files', [''], '/root', '/root/Enhanced_Samples'],
    ['the fall-back without either', [], '', '~/Music/MPC/Expansions/Enhanced_Samples'],
  ])('a batch folder from %s', (_what, outputs, root, want) => {
    expect(batchFolder(outputs, root)).toBe(want);
  });
});

describe('what a batch and a polish say they wrote', () => {
  const failed = [
    { filepath: '/in/notes.wav', reason: "Can't read notes.wav: not a RIFF file" },
    { filepath: '/in/gone.wav', reason: 'file not found' },
  ];
  it.each([
    ['all written', { status: 'success', processed_count: 3, requested_count: 3, failed: [] }, 3, '🎉 Batch Complete: Successfully polished 3 of 3 drum samples!', []],
    [
      'some lost: N of M and one line per lost file',
      { status: 'partial', processed_count: 1, requested_count: 3, failed },
      3,
      '⚠️ Batch Complete: polished 1 of 3 drum samples; 2 could not be written:',
      ["notes.wav — Can't read notes.wav: not a RIFF file", 'gone.wav — file not found'],
    ],
    [
      'nothing written',
      { status: 'error', processed_count: 0, requested_count: 1, failed: [failed[1]] },
      1,
      '❌ Batch Complete: polished 0 of 1 drum samples; 1 could not be written:',
      ['gone.wav — file not found'],
    ],
    ['an older engine without the counts: the queue is M', { status: 'success', processed_count: 2, results: [{}, {}] }, 4, '🎉 Batch Complete: Successfully polished 2 of 4 drum samples!', []],
  ])('batch: %s', (_, reply, queued, line, failures) => {
    expect(batchOutcome(reply, queued)).toEqual({ line, failures });
  });

  it.each([
    ['every pad', { status: 'success', polished_count: 16, failed: [] }, true, '✨ Mastered all 16 pads with Club DSP! .xtd program updated on disk.', 0],
    [
      'some pads kept their files',
      { status: 'partial', polished_count: 14, requested_count: 16, failed },
      true,
      '⚠️ Mastered 14 of 16 pads with Club DSP; 2 could not be polished and kept their files. .xtd program updated on disk.',
      2,
    ],
    ['no pad', { status: 'error', message: 'Kit directory not found: /k', failed: [] }, false, '❌ Failed to polish kit: Kit directory not found: /k', 0],
  ])('polish: %s', (_, reply, ok, line, lines) => {
    const o = polishOutcome(reply, 'Club', 16, '.xtd program updated on disk.');
    expect([o.ok, o.line, o.failures.length]).toEqual([ok, line, lines]);
  });

  it('the kit view names the pads an in-place polish could not master', () => {
    expect(polishBanner({ status: 'success', polished_count: 16 }, 'Boom Bap', 16)).toBe(
      '✨ Kit Polished In-Place! All 16 pads enhanced with Boom Bap mastering. Program files saved for MPC Live 3.',
    );
    expect(polishBanner({ status: 'partial', polished_count: 15, requested_count: 16, failed: [failed[0]] }, 'Boom Bap', 16)).toBe(
      "⚠️ Kit Polished In-Place: 15 of 16 pads enhanced with Boom Bap mastering; not polished (kept their files): notes.wav — Can't read notes.wav: not a RIFF file. Program files saved for MPC Live 3.",
    );
  });
});
