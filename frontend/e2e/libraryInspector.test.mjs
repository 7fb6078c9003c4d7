// The folder inspector over a folder larger than one page of the engine's
// listing, in Chromium against the built UI and the real engine: 5,000 tiny
// WAV files written by Python, one of them last by name, far past the first
// page of 1,000. Search reaches it, and the key radar counts every octave of
// a pitch class.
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
const grouped = (n) => page.evaluate((v) => v.toLocaleString(), n);
const row = (folder) => page.locator(`[data-testid="folder-row"][data-path="${folder}"]`);

describe('the folder inspector of a large folder', { skip: binary ? false : 'the engine binary is not built' }, () => {
  test('the inspector of a 5,000-sound folder searches every sound, and its key radar sums the octaves', async () => {
    // 5,000 tiny hits; by file name "Zither_Past_The_First_Page" comes last,
    // far past the first page of 1,000 the engine answers at once
    const crate = join(engine.home, 'Crate 5000');
    const python = `
import os, struct, sys, wave
root = sys.argv[1]
os.makedirs(root, exist_ok=True)
notes = ['A1', 'A3', 'C2', 'F#1']
for i in range(5000):
    name = f'Hit_{i:04d}_{notes[i % 4]}.wav' if i < 4999 else 'Zither_Past_The_First_Page.wav'
    with wave.open(os.path.join(root, name), 'wb') as w:
        w.setnchannels(1); w.setsampwidth(2); w.setframerate(44100)
        w.writeframes(struct.pack('<100h', *[((j % 20) - 10) * 800 for j in range(100)]))
`;
    execFileSync('python3', ['-c', python, crate]);
    const added = await engineCall('/api/library/add-path', { path: crate });
    assert.equal(added.body.files_found, 5000, JSON.stringify(added.body).slice(0, 300));
    await page.goto(UI);
    await agree(page);
    await page.getByRole('button', { name: 'Next: Continue to Pellucine' }).click();
    await page.locator('.sidebar-entry', { hasText: 'Sound library' }).first().click();
    const library = page.locator('[data-view="library"]');
    await library.getByRole('heading', { name: 'Sound Library' }).waitFor();
    await page.screenshot({ path: join(ARTEFACTS, 'library-inspector-5000-folders.png'), fullPage: true });
    await row(crate).getByRole('button', { name: 'Inspect Tags & Markers' }).click();
    const dialog = page.getByRole('dialog', { name: 'Folder Acoustic Inspector & Checkpoint Vault' });
    await dialog.getByText(`Showing ${await grouped(5000)} of ${await grouped(5000)}`).waitFor({ timeout: 60000 });
    await dialog.getByPlaceholder('Search sample name, key, tag, or envelope...').fill('zither');
    await dialog.getByText(`Showing 1 of ${await grouped(5000)}`).waitFor();
    assert.equal(await dialog.getByTestId('inspector-name').textContent(), 'Zither_Past_The_First_Page.wav');
    // A1 and A3 both count for A: 2,500 of the 4,999 named notes
    assert.equal(await dialog.getByTestId('key-A').textContent(), `A ${await grouped(2500)}`);
    assert.equal(await dialog.getByTestId('key-F#').textContent(), `F# ${await grouped(1249)}`);
    await page.screenshot({ path: join(ARTEFACTS, 'library-inspector-5000.png') });
    await dialog.getByRole('button', { name: 'Done' }).click();
    await dialog.waitFor({ state: 'detached' });
    assert.deepEqual(pageErrors, []);
  });
});
