// Pitches the library shows are measured from the sound, in Chromium against
// the built UI and the real engine: a folder of hats and claps (noise, one
// with a lone letter in its name) and three tones written by sox. No hat or
// clap shows a note, and the key radar counts only the three tones.
import { after, before, describe, test } from 'node:test';
import assert from 'node:assert/strict';
import { execFileSync } from 'node:child_process';
import { mkdirSync } from 'node:fs';
import { join } from 'node:path';
import { agree, ARTEFACTS, callEngine, engineBinary, startStudio, tearDown, UI } from './harness.mjs';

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
});

after(async () => {
  await tearDown({ pages: [page], engine, browser, server });
});

const engineCall = (path, body) => callEngine(engine.port, path, body);

// name, seconds, sox synth arguments
const SOUNDS = [
  ['Hat Closed 1.wav', 0.15, ['whitenoise'], ['fade', '0', '0.15', '0.12']],
  ['Hat_A.wav', 0.4, ['whitenoise'], ['highpass', '6000', 'fade', '0', '0.4', '0.35']],
  ['Hat Open 2.wav', 0.6, ['whitenoise'], ['fade', '0', '0.6', '0.5']],
  ['Clap 1.wav', 0.3, ['whitenoise'], ['bandpass', '1500', '2q', 'fade', '0', '0.3', '0.25']],
  ['Clap Tight.wav', 0.2, ['whitenoise'], ['highpass', '800', 'fade', '0', '0.2', '0.15']],
  ['Bass One.wav', 1.0, ['sine', '55'], []],
  ['Lead Two.wav', 0.8, ['sine', '220'], []],
  ['Pluck Three.wav', 0.8, ['sine', '261.63'], []],
];

describe('measured pitch in the library', { skip: binary ? false : 'the engine binary is not built' }, () => {
  test('no hat or clap shows a note, and the key radar counts only the pitched sounds', async () => {
    const crate = join(engine.home, 'Hats and Tones');
    mkdirSync(crate, { recursive: true });
    for (const [name, seconds, synth, effects] of SOUNDS)
      execFileSync('sox', ['-n', '-r', '44100', '-b', '16', '-c', '1', join(crate, name), 'synth', String(seconds), ...synth, 'vol', '0.7', ...effects]);
    const added = await engineCall('/api/library/add-path', { path: crate });
    assert.equal(added.body.files_found, SOUNDS.length, JSON.stringify(added.body).slice(0, 300));

    await page.goto(UI);
    await agree(page);
    await page.getByRole('button', { name: 'Next: Continue to Pellucine' }).click();
    await page.locator('.sidebar-entry', { hasText: 'Sound library' }).first().click();
    const library = page.locator('[data-view="library"]');
    await library.getByRole('heading', { name: 'Sound Library' }).waitFor();
    await page
      .locator(`[data-testid="folder-row"][data-path="${crate}"]`)
      .getByRole('button', { name: 'Inspect Tags & Markers' })
      .click();
    const dialog = page.getByRole('dialog', { name: 'Folder Acoustic Inspector & Checkpoint Vault' });
    await dialog.getByText(`Showing ${SOUNDS.length} of ${SOUNDS.length}`).waitFor({ timeout: 60000 });
    await page.screenshot({ path: join(ARTEFACTS, 'library-measured-pitch.png') });

    const rows = dialog.getByTestId('inspector-row');
    assert.equal(await rows.count(), SOUNDS.length);
    const seen = {};
    for (let i = 0; i < SOUNDS.length; ++i) {
      const r = rows.nth(i);
      seen[await r.getByTestId('inspector-name').textContent()] = await r.textContent();
    }
    for (const name of ['Hat Closed 1.wav', 'Hat_A.wav', 'Hat Open 2.wav', 'Clap 1.wav', 'Clap Tight.wav']) {
      assert.match(seen[name], /no pitch/, `${name}: ${seen[name]}`);
      assert.doesNotMatch(seen[name], /\(\d+\.\d Hz\)/, `${name}: ${seen[name]}`);
    }
    assert.match(seen['Bass One.wav'], /A1 \(55\.\d Hz\)/, seen['Bass One.wav']);
    assert.match(seen['Lead Two.wav'], /A3 \(22\d\.\d Hz\)/, seen['Lead Two.wav']);
    assert.match(seen['Pluck Three.wav'], /C4 \(26\d\.\d Hz\)/, seen['Pluck Three.wav']);

    // The radar: A twice, C once, nothing else; the hats add no C.
    const counts = {};
    for (const k of ['C', 'C#', 'D', 'D#', 'E', 'F', 'F#', 'G', 'G#', 'A', 'A#', 'B'])
      counts[k] = Number(((await dialog.getByTestId(`key-${k}`).textContent()) ?? '').replace(k, '').trim());
    assert.deepEqual(counts, { C: 1, 'C#': 0, D: 0, 'D#': 0, E: 0, F: 0, 'F#': 0, G: 0, 'G#': 0, A: 2, 'A#': 0, B: 0 });
    await dialog.getByRole('button', { name: 'Done' }).click();
    await dialog.waitFor({ state: 'detached' });
    assert.deepEqual(pageErrors, []);
  });
});
