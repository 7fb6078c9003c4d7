// The sound library in Chromium against the built UI and the real engine:
// "Add sample folders" on the start view leads to the library, folders added
// by Enter and by "Add & Scan" show the counts the library file holds, the
// inspector shows one folder's sounds and narrows them by search, removing
// one folder keeps its neighbour's rows, and a wipe asks first.
import { after, before, describe, test } from 'node:test';
import assert from 'node:assert/strict';
import { execFileSync, spawnSync } from 'node:child_process';
import { existsSync, mkdirSync, mkdtempSync, rmSync } from 'node:fs';
import { tmpdir } from 'node:os';
import { join } from 'node:path';
import { agree, ARTEFACTS, buildUi, engineBinary, freePort, launchBrowser, serveStatic, startEngine, UI_PORT } from './harness.mjs';
import { writeSoundCollection } from './soundFixture.mjs';

const UI = `http://127.0.0.1:${UI_PORT}/`;
const binary = engineBinary();
let server;
let browser;
let engine;
let page;
let work;
let drums;
let drums2;
let drumsFiles = [];
const pageErrors = [];

// What the library file holds, asked of sqlite3 directly.
const sql = (query) =>
  execFileSync('sqlite3', [join(engine.home, '.local/share/mpc-pellucine/sound_library.db'), query], { encoding: 'utf8' }).trim();
const soundsUnder = (folder) => Number(sql(`SELECT COUNT(*) FROM sounds WHERE filepath LIKE '${folder}/%'`));
const grouped = (n) => page.evaluate((v) => v.toLocaleString(), n);
const tile = (label) => page.getByTestId(`tile-${label}`);
const banner = () => page.getByTestId('library-banner');
const library = () => page.locator('[data-view="library"]');

before(async () => {
  if (!binary) return;
  mkdirSync(ARTEFACTS, { recursive: true });
  work = mkdtempSync(join(tmpdir(), 'tess-e2e-library-'));
  // Drums beside Drums2: removing the one must not touch the other's rows
  drums = join(work, 'Drums');
  drums2 = join(work, 'Drums2');
  drumsFiles = writeSoundCollection(drums);
  writeSoundCollection(drums2);
  const enginePort = await freePort();
  server = await serveStatic(await buildUi(enginePort));
  browser = await launchBrowser();
  engine = await startEngine(binary, enginePort);
});

after(async () => {
  await page?.close().catch(() => undefined);
  await engine?.stop();
  await browser?.close();
  await new Promise((r) => (server ? server.close(r) : r()));
  if (work) rmSync(work, { recursive: true, force: true });
});

describe('the sound library', { skip: binary ? false : 'the engine binary is not built' }, () => {
  test('add a folder, read its counts, inspect it, remove it, and a wipe that asks first', async () => {
    page = await browser.context.newPage();
    page.on('pageerror', (e) => pageErrors.push(e.message));
    await page.goto(UI);
    await agree(page);
    await page.getByRole('button', { name: 'Next: Continue to Pellucine' }).click();

    await page.getByRole('button', { name: 'Add sample folders' }).first().click();
    await library().getByRole('heading', { name: 'Sound Library' }).waitFor();
    assert.equal(await tile('Total Sounds').textContent(), '0');

    // by Enter in the folder field
    const field = page.getByLabel('Sound folder');
    await field.fill(drums);
    await field.press('Enter');
    await banner().getByText(/^Added \d+ sounds from /).waitFor({ timeout: 60000 });
    const inDrums = soundsUnder(drums);
    assert.ok(inDrums > 0, 'the scan stored no sounds');
    assert.equal(await banner().textContent(), `Added ${await grouped(inDrums)} sounds from ${drums}`);
    assert.equal(await field.inputValue(), '');

    // by "Add & Scan"
    await field.fill(drums2);
    await page.getByRole('button', { name: 'Add & Scan' }).click();
    await banner().getByText(`sounds from ${drums2}`).waitFor({ timeout: 60000 });
    const total = Number(sql('SELECT COUNT(*) FROM sounds'));
    await page.waitForFunction(
      ([t]) => document.querySelector('[data-testid="tile-Total Sounds"]')?.textContent === t,
      [await grouped(total)],
    );
    assert.equal(await tile('Fresh (unused)').textContent(), await grouped(total));
    const rows = page.getByTestId('folder-row');
    assert.equal(await rows.count(), 2);
    const row2 = page.locator(`[data-testid="folder-row"][data-path="${drums2}"]`);
    assert.match(await row2.textContent(), /✓ 100% Verified \(\d[\d,.]* sounds\)/);
    const stored = sql(`SELECT last_scanned_at FROM scan_paths WHERE path = '${drums2}'`);
    const local = await page.evaluate((t) => new Date(`${t.replace(' ', 'T')}Z`).toLocaleString(), stored);
    assert.ok((await row2.textContent()).includes(`Scanned: ${local}`), `expected the stored UTC time ${stored} in local time`);
    await page.screenshot({ path: join(ARTEFACTS, 'library-two-folders.png'), fullPage: true });

    // the start view, mounted since start-up, reads the library again when shown
    await page.getByRole('button', { name: 'Make a kit' }).click();
    await page.getByTestId('start-library-text').getByText(`${await grouped(total)} sounds indexed ·`).waitFor();
    await page.getByRole('button', { name: 'Manage library' }).click();
    await library().getByRole('heading', { name: 'Sound Library' }).waitFor();

    // a missing folder shows the engine's detail and keeps the text
    await field.fill(join(work, 'Nowhere'));
    await field.press('Enter');
    await banner().getByText(`Folder does not exist: ${join(work, 'Nowhere')}`).waitFor();
    assert.equal(await field.inputValue(), join(work, 'Nowhere'));

    // the inspector over Drums2
    const in2 = soundsUnder(drums2);
    await row2.getByRole('button', { name: 'Inspect Tags & Markers' }).click();
    const dialog = page.getByRole('dialog', { name: 'Folder Acoustic Inspector & Checkpoint Vault' });
    await dialog.getByText(`Showing ${await grouped(in2)} of ${await grouped(in2)}`).waitFor();
    assert.equal(await dialog.getByTestId('inspector-files').textContent(), `(${await grouped(in2)} / ${await grouped(in2)} files)`);
    assert.equal(await dialog.getByTestId('inspector-badge').textContent(), 'Scan Complete (100% Marked)');
    assert.equal(await dialog.getByTestId('inspector-row').count(), in2);
    await dialog.getByPlaceholder('Search sample name, key, tag, or envelope...').fill('kick');
    const kicks = await dialog.getByTestId('inspector-row').count();
    assert.ok(kicks > 0 && kicks < in2, `search "kick" kept ${kicks} of ${in2}`);
    await dialog.getByText(`Showing ${kicks} of ${await grouped(in2)}`).waitFor();
    await page.screenshot({ path: join(ARTEFACTS, 'library-inspector.png') });
    await dialog.getByRole('button', { name: 'Done' }).click();
    await dialog.waitFor({ state: 'detached' });

    // removing Drums keeps every Drums2 row and every file on disk
    await page.locator(`[data-testid="folder-row"][data-path="${drums}"]`).getByRole('button', { name: 'Remove path' }).click();
    await page.locator(`[data-testid="folder-row"][data-path="${drums}"]`).waitFor({ state: 'detached' });
    assert.equal(soundsUnder(drums), 0);
    assert.equal(soundsUnder(drums2), in2);
    assert.equal(sql(`SELECT COUNT(*) FROM scan_paths WHERE path = '${drums}'`), '0');
    assert.ok(drumsFiles.every((f) => existsSync(f)), 'a removed folder lost files on disk');
    await page.waitForFunction(
      ([t]) => document.querySelector('[data-testid="tile-Total Sounds"]')?.textContent === t,
      [await grouped(in2)],
    );

    // a wipe asks: cancel changes nothing, confirm empties the library
    await page.getByRole('button', { name: 'Wipe Entire Library' }).click();
    await page.getByRole('button', { name: 'Cancel' }).click();
    assert.equal(soundsUnder(drums2), in2);
    await page.getByRole('button', { name: 'Wipe Entire Library' }).click();
    await page.getByRole('button', { name: 'Wipe library' }).click();
    await banner().getByText('Library wiped successfully. Add a folder to start scanning again.').waitFor();
    assert.equal(sql('SELECT COUNT(*) FROM sounds'), '0');
    assert.equal(sql('SELECT COUNT(*) FROM scan_paths'), '0');
    assert.ok(drumsFiles.every((f) => existsSync(f)), 'the wipe touched files on disk');
    await page.waitForFunction(() => document.querySelector('[data-testid="tile-Total Sounds"]')?.textContent === '0');

    assert.deepEqual(pageErrors, []);
  });

  test('the scanner lists the library after a scan, measures a sound and auditions a companion', async () => {
    assert.ok(page, 'the library test did not open a page');
    const added = await fetch(`http://127.0.0.1:${engine.port}/api/library/add-path`, {
      method: 'POST',
      headers: { 'Content-Type': 'application/json' },
      body: JSON.stringify({ path: drums }),
    }).then((r) => r.json());
    assert.equal(added.status, 'ok', JSON.stringify(added));
    const plays = [];
    page.on('response', (r) => {
      if (new URL(r.url()).pathname === '/api/play') plays.push(r.status());
    });

    // mounted at start-up with an empty library; shown now, it reads the list again
    await page.getByRole('button', { name: 'Inspect a sound' }).click();
    const scanner = page.getByTestId('scanner-view');
    const count = soundsUnder(drums);
    await scanner.getByPlaceholder(`Search your library (${await grouped(count)} sounds)…`).waitFor();
    await scanner.getByLabel('Search your library').fill('kick_punchy');
    await scanner.getByTestId('scanner-library').getByRole('button').first().click();
    const result = scanner.getByTestId('scanner-result');
    await result.waitFor();
    const file = drumsFiles.find((f) => f.endsWith('Kick_Punchy_01.wav'));
    assert.ok(file, 'the fixture has no Kick_Punchy_01.wav');
    assert.equal(await scanner.getByLabel('Sound file').inputValue(), file);

    // RMS against sox's own measurement of the same file
    // sox prints its statistics on standard error
    const soxStats = spawnSync('sox', [file, '-n', 'stats'], { encoding: 'utf8' }).stderr;
    const soxRms = Number(/RMS lev dB\s+(-?[\d.]+)/.exec(soxStats)?.[1]);
    const shown = Number(/RMS Energy(-?[\d.]+) dB/.exec(await result.textContent())?.[1]);
    assert.ok(Number.isFinite(soxRms) && Number.isFinite(shown), `sox ${soxRms}, shown ${shown}`);
    assert.ok(Math.abs(soxRms - shown) <= 0.2, `RMS ${shown} dB against sox ${soxRms} dB`);

    // the analysed file is never its own companion
    const cards = scanner.getByTestId('match-card');
    assert.ok((await cards.count()) > 0, 'no companions listed');
    for (const text of await cards.allTextContents()) assert.ok(!text.includes('Kick_Punchy_01.wav'), text);
    await cards.first().getByRole('button', { name: 'Companion', exact: true }).click();
    await cards.first().getByRole('button', { name: 'Dual Sync' }).click();
    await cards.first().getByRole('button', { name: 'Groove Pocket' }).click();
    const end = Date.now() + 15000;
    while (plays.length < 5 && Date.now() < end) await new Promise((r) => setTimeout(r, 100));
    assert.ok(plays.length >= 5, `${plays.length} auditions answered`);
    assert.ok(plays.every((status) => status === 200), `auditions answered ${plays}`);
    await page.screenshot({ path: join(ARTEFACTS, 'library-scanner.png'), fullPage: true });

    // a missing file
    await scanner.getByLabel('Sound file').fill(join(work, 'gone.wav'));
    await scanner.getByLabel('Sound file').press('Enter');
    await scanner.getByTestId('scanner-error').getByText('Analysis failed.').waitFor();
    assert.equal(await scanner.getByTestId('scanner-result').count(), 0);
    assert.deepEqual(pageErrors, []);
  });
});
