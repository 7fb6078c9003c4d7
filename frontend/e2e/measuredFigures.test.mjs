// What the views count and measure is what the engine counts and measures, in
// Chromium against the built UI and the real engine: a library folder with an
// unreadable file and a byte copy, a made four-hit file and a tone whose
// crests fall between its samples in the enhancer, and a minor chord in the
// sound inspector.
import { after, before, describe, test } from 'node:test';
import assert from 'node:assert/strict';
import { execFileSync } from 'node:child_process';
import { copyFileSync, mkdirSync, writeFileSync } from 'node:fs';
import { join } from 'node:path';
import { agree, ARTEFACTS, callEngine, engineBinary, startStudio, tearDown, UI, waitUntil } from './harness.mjs';

const binary = engineBinary();
let server;
let browser;
let engine;
let page;
const pageErrors = [];

before(async () => {
  if (!binary) return;
  mkdirSync(ARTEFACTS, { recursive: true });
  ({ server, browser, engine } = await startStudio(binary));
  page = await browser.context.newPage();
  page.on('pageerror', (e) => pageErrors.push(e.message));
  await page.goto(UI);
  await agree(page);
  await page.getByRole('button', { name: 'Next: Continue to Pellucine' }).click();
});

after(async () => {
  await tearDown({ pages: [page], engine, browser, server });
});

const engineCall = (path, body) => callEngine(engine.port, path, body);
const sox = (path, ...effects) => execFileSync('sox', ['-n', '-r', '44100', '-b', '16', '-c', '1', path, ...effects]);
const openView = async (entry) => page.locator('.sidebar-entry', { hasText: entry }).first().click();

describe('counts and measured figures', { skip: binary ? false : 'the engine binary is not built' }, () => {
  test('the folder row counts the playable sounds once and names the unreadable file', async () => {
    const crate = join(engine.home, 'Messy Pack');
    mkdirSync(crate, { recursive: true });
    sox(join(crate, 'Kick Deep.wav'), 'synth', '0.5', 'sine', '120:45', 'fade', '0', '0.5', '0.4');
    sox(join(crate, 'Snare Crack.wav'), 'synth', '0.3', 'whitenoise', 'fade', '0', '0.3', '0.25');
    copyFileSync(join(crate, 'Kick Deep.wav'), join(crate, 'Kick Deep copy.wav'));
    writeFileSync(join(crate, 'Broken Hit.wav'), 'not a sound at all');
    const added = await engineCall('/api/library/add-path', { path: crate });
    assert.equal(added.status, 200, JSON.stringify(added.body));

    const stats = (await engineCall('/api/library/stats')).body;
    const folder = stats.scan_paths.find((p) => p.path === crate);
    assert.equal(folder.sound_count, 3, JSON.stringify(folder));
    assert.deepEqual(folder.unreadable_files, [join(crate, 'Broken Hit.wav')]);

    await openView('Sound library');
    const row = page.locator(`[data-testid="folder-row"][data-path="${crate}"]`);
    await row.waitFor();
    const text = await row.innerText();
    assert.match(text, /✓ 100% Verified \(3 sounds\)/, text);
    assert.match(text, /\b3 sounds indexed\b/, text);
    assert.doesNotMatch(text, /\b4 sounds\b/, text);
    assert.match(await row.getByTestId('folder-unreadable').innerText(), /Broken Hit\.wav/);
    await page.screenshot({ path: join(ARTEFACTS, 'library-counts.png') });
  });

  test('the enhancer shows the true peak and one transient a hit, as the engine measures them', async () => {
    const work = join(engine.home, 'Figures');
    mkdirSync(work, { recursive: true });
    // A tone at a quarter of the rate, 45 degrees off its crests: every
    // sample is 0.707 of the crest, the true peak 3 dB over the sample peak.
    const tone = join(work, 'quarter_rate.wav');
    execFileSync('python3', [
      '-c',
      `import math, struct, sys, wave
w = wave.open(sys.argv[1], 'wb'); w.setnchannels(1); w.setsampwidth(2); w.setframerate(44100)
w.writeframes(b''.join(struct.pack('<h', round(16000 * math.sin(math.pi / 2 * i + math.pi / 4))) for i in range(44100)))`,
      tone,
    ]);
    // Four kicks, each after 0.3 s of silence.
    const hit = join(work, 'hit.wav');
    sox(hit, 'synth', '0.2', 'sine', '150:50', 'fade', '0', '0.2', '0.15');
    const spaced = join(work, 'four_hits.wav');
    execFileSync('python3', [
      '-c',
      `import struct, sys, wave
r = wave.open(sys.argv[1]); x = r.readframes(r.getnframes()); r.close()
gap = b'\\0\\0' * int(0.3 * 44100)
w = wave.open(sys.argv[2], 'wb'); w.setnchannels(1); w.setsampwidth(2); w.setframerate(44100)
w.writeframes((gap + x) * 4); w.close()`,
      hit,
      spaced,
    ]);

    const measured = (await engineCall('/api/enhancer/analyze', { filepath: tone })).body.metrics;
    assert.ok(measured.true_peak_db - measured.peak_db > 2.9, JSON.stringify(measured));
    const wave = (await engineCall('/api/audio/waveform-data', { filepath: spaced })).body.data;
    assert.equal(wave.transients.length, 4, JSON.stringify(wave.transients));

    // The readout shows the render's figures: the engine's measure of what it wrote.
    const renders = [];
    const collect = async (r) => {
      if (new URL(r.url()).pathname === '/api/enhancer/process') renders.push(await r.json().catch(() => null));
    };
    page.on('response', collect);
    await openView('Polish samples');
    const view = page.getByTestId('enhancer-view');
    await view.waitFor();
    await view.getByTestId('enhancer-file-input').setInputFiles([tone, spaced]);
    await view.getByTestId('batch-queue').waitFor({ timeout: 30000 });
    const entries = view.getByTestId('queue-entry');
    await view.getByTestId('true-peak').getByText(/dBTP$/).waitFor({ timeout: 30000 });
    const shownMatchesRender = async () => {
      const last = renders.at(-1)?.result?.post_metrics;
      const shown = await view.getByTestId('true-peak').innerText();
      return last && shown === `${last.true_peak_db.toFixed(1)} dBTP` && Math.abs(last.true_peak_db - last.peak_db - 0.3) > 1e-3;
    };
    await waitUntil(shownMatchesRender, 'the readout to show the measured true peak of the render', 30000);
    page.off('response', collect);
    await entries.nth(1).click();
    await view.getByTestId('transient-count').first().getByText('(4 found)').waitFor({ timeout: 30000 });
    await page.screenshot({ path: join(ARTEFACTS, 'enhancer-measured-figures.png') });
  });

  test('a minor chord shows no root note, as the engine measures none', async () => {
    const chord = join(engine.home, 'Figures', 'Chord Stab Minor.wav');
    mkdirSync(join(engine.home, 'Figures'), { recursive: true });
    sox(chord, 'synth', '0.6', 'sine', '220', 'synth', '0.6', 'sine', 'mix', '261.63', 'synth', '0.6', 'sine', 'mix', '329.63',
      'fade', '0', '0.6', '0.3', 'vol', '0.3');
    const detail = (await engineCall('/api/analyze-detail', { filepath: chord })).body.detail;
    assert.equal(detail.pitch_hz ?? null, null, JSON.stringify(detail));

    await openView('Inspect a sound');
    const scanner = page.getByTestId('scanner-view');
    await scanner.getByLabel('Sound file').fill(chord);
    await scanner.getByRole('button', { name: 'Scan & Match' }).click();
    const result = scanner.getByTestId('scanner-result');
    await result.waitFor({ timeout: 30000 });
    const text = await result.innerText();
    assert.match(text, /Root: no pitch/, text);
    assert.doesNotMatch(text, /Root: [A-G]#?\d/, text);
    await page.screenshot({ path: join(ARTEFACTS, 'scanner-chord.png') });
    assert.deepEqual(pageErrors, []);
  });
});
