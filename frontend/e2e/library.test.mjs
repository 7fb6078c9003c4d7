// The sound library in Chromium against the built UI and the real engine
// (the test engine, whose native dialogs answer from a script), in the en-GB
// locale and the Asia/Kolkata zone, over a library made with sox and Python in
// the engine's temporary home: Drums beside Drums2, an AIFF, a broken WAV, a
// 60 s take and a folder of 1,050 tiny files. Folders come in by Enter,
// "Add & Scan", "Browse" and a drop, each behind the busy panel; the counts
// shown are the library file's; checkpoints, resume, rescan, an offline
// folder, a kit's history, clearing, wiping and the re-catalog cycle; the
// inspector; the scanner's measurements against sox and its auditions.
import { after, before, describe, test } from 'node:test';
import assert from 'node:assert/strict';
import { execFileSync, spawnSync } from 'node:child_process';
import { existsSync, mkdirSync, mkdtempSync, readdirSync, renameSync, writeFileSync } from 'node:fs';
import { tmpdir } from 'node:os';
import { dirname, join } from 'node:path';
import { agree, ARTEFACTS, callEngine, engineBinary, startStudio, tearDown, UI, waitUntil } from './harness.mjs';
import { writeSoundCollection } from './soundFixture.mjs';

// The engine with scripted folder choosers; the plain one where that is not built.
function testEngineBinary() {
  const plain = engineBinary();
  const scripted = [process.env.TESSALOOP_TEST_ENGINE_BIN, plain && join(dirname(plain), 'tessaloop-test-engine')];
  return scripted.filter(Boolean).find((p) => existsSync(p)) ?? plain;
}
const binary = testEngineBinary();
let server;
let scratch;
let dialogScript;
let tiny;
let extras = {};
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
  execFileSync('sqlite3', ['-cmd', '.timeout 5000', join(engine.home, '.local/share/mpc-pellucine/sound_library.db'), query], {
    encoding: 'utf8',
  }).trim();
// Sounds: the rows of files a reader decoded (a broken file is kept apart).
const soundsUnder = (folder) =>
  Number(sql(`SELECT COUNT(*) FROM sounds WHERE filepath LIKE '${folder}/%' AND unreadable IS NOT 1`));
const soundCount = () => Number(sql('SELECT COUNT(*) FROM sounds WHERE unreadable IS NOT 1'));
const grouped = (n) => page.evaluate((v) => v.toLocaleString(), n);
const tile = (label) => page.getByTestId(`tile-${label}`);
const banner = () => page.getByTestId('library-banner');
const library = () => page.locator('[data-view="library"]');

// The sounds the fixture adds beside the synthesised collection: sox writes an
// AIFF and a 60 s take, Python a broken WAV and 1,050 tiny WAV files.
function writeLibraryExtras(drumsFolder, tinyFolder) {
  const aiff = join(drumsFolder, 'Bass_Sub_Tone.aif');
  const long = join(drumsFolder, 'Pad_Long_Take.wav');
  const broken = join(drumsFolder, 'Snare_Broken.wav');
  execFileSync('sox', ['-n', '-r', '44100', '-b', '16', '-c', '1', aiff, 'synth', '1', 'sine', '55', 'fade', '0', '1', '0.6']);
  execFileSync('sox', ['-n', '-r', '22050', '-b', '16', '-c', '1', long, 'synth', '60', 'sine', '220', 'vol', '0.3']);
  const python = `
import os, struct, sys, wave
broken, root = sys.argv[1], sys.argv[2]
with open(broken, 'wb') as f:
    f.write(b'RIFF\\x24\\x00\\x00\\x00WAVEjunk' + bytes(range(64)))
os.makedirs(root, exist_ok=True)
kinds = ['Clap', 'Hat', 'Kick', 'Perc', 'Snare']
for i in range(1050):
    with wave.open(os.path.join(root, f'{kinds[i % 5]}_{i:04d}.wav'), 'wb') as w:
        w.setnchannels(1); w.setsampwidth(2); w.setframerate(44100)
        w.writeframes(struct.pack('<100h', *[((j % 20) - 10) * 800 for j in range(100)]))
`;
  execFileSync('python3', ['-c', python, broken, tinyFolder]);
  return { aiff, long, broken };
}

// Audio files below a folder, as the engine counts them.
function audioFiles(folder) {
  return readdirSync(folder, { recursive: true }).filter((f) => /\.(wav|aiff?|flac|mp3)$/i.test(f)).length;
}

before(async () => {
  if (!binary) return;
  mkdirSync(ARTEFACTS, { recursive: true });
  scratch = mkdtempSync(join(tmpdir(), 'tess-e2e-library-'));
  dialogScript = join(scratch, 'dialogs.json');
  writeFileSync(dialogScript, '[]');
  ({ server, browser, engine } = await startStudio(binary, { TESSALOOP_DIALOG_SCRIPT: dialogScript }));
  // The library lives in the engine's temporary home. Drums beside Drums2:
  // removing the one must not touch the other's rows.
  work = join(engine.home, 'Samples');
  drums = join(work, 'Drums');
  drums2 = join(work, 'Drums2');
  tiny = join(work, 'Tiny');
  drumsFiles = writeSoundCollection(drums);
  writeSoundCollection(drums2);
  extras = writeLibraryExtras(drums, tiny);
  drumsFiles.push(extras.aiff, extras.long, extras.broken);
});

after(async () => {
  await tearDown({ pages: [page], engine, browser, server, folder: scratch });
});

// Holds the page's POST (or GET) to an engine route until released, so that
// what the view shows while the engine works can be looked at.
async function hold(route) {
  let release;
  const gate = new Promise((r) => (release = r));
  let arrived;
  const seen = new Promise((r) => (arrived = r));
  let sent;
  const passed = new Promise((r) => (sent = r));
  const pattern = `**${route}*`;
  await page.route(pattern, async (r) => {
    if (r.request().method() === 'OPTIONS') return r.continue();
    arrived();
    await gate;
    await r.continue();
    sent();
  });
  return {
    seen,
    // The held request goes on to the engine before the route is given up.
    async release() {
      release();
      await passed;
      await page.unroute(pattern);
    },
  };
}

const busy = (title) => page.getByTestId('library-busy').getByText(title, { exact: true }).waitFor();
const engineCall = (path, body) => callEngine(engine.port, path, body);
const row = (folder) => page.locator(`[data-testid="folder-row"][data-path="${folder}"]`);
const nav = (entry) => page.locator('.sidebar-entry', { hasText: entry }).first().click();
// Another view and back: the library view reads its statistics again.
async function showLibraryAgain() {
  await nav('Make a kit');
  await nav('Sound library');
  await library().getByRole('heading', { name: 'Sound Library' }).waitFor();
}
const tileIs = async (label, n) =>
  page.waitForFunction(([l, t]) => document.querySelector(`[data-testid="tile-${l}"]`)?.textContent === t, [label, await grouped(n)]);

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

    // the page's zone and locale are the ones asked for
    // (India keeps +05:30 all year)
    assert.deepEqual(await page.evaluate(() => [new Date(Date.UTC(2026, 5, 1)).getTimezoneOffset(), navigator.language]), [-330, 'en-GB']);

    // by Enter in the folder field, behind the busy panel while the engine scans
    const field = page.getByLabel('Sound folder');
    await field.fill(drums);
    let scan = await hold('/api/library/add-path');
    await field.press('Enter');
    await scan.seen;
    await busy(`IMPORTING & SCANNING SOUNDS: ${drums}`);
    await scan.release();
    await banner().getByText(/^Added \d+ sounds from /).waitFor({ timeout: 60000 });
    assert.equal(await page.getByTestId('library-busy').count(), 0);
    const inDrums = soundsUnder(drums);
    assert.ok(inDrums > 0, 'the scan stored no sounds');
    // the broken WAV is named apart and counted apart, never as a sound
    assert.equal(await banner().textContent(), `Added ${await grouped(inDrums)} sounds from ${drums} (1 file could not be read)`);
    assert.equal(sql(`SELECT unreadable FROM sounds WHERE filepath = '${extras.broken}'`), '1');
    await page.getByTestId('unreadable-count').getByText('1 file could not be read and is not offered as sounds.').waitFor();
    assert.equal(await field.inputValue(), '');

    // by "Add & Scan"
    await field.fill(drums2);
    scan = await hold('/api/library/add-path');
    await page.getByRole('button', { name: 'Add & Scan' }).click();
    await scan.seen;
    await busy(`IMPORTING & SCANNING SOUNDS: ${drums2}`);
    await scan.release();
    await banner().getByText(`sounds from ${drums2}`).waitFor({ timeout: 60000 });
    const total = soundCount();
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
    assert.equal(sql(`SELECT COUNT(*) FROM sounds WHERE filepath LIKE '${drums}/%'`), '0');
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
    await waitUntil(() => plays.length >= 5, 'five auditions answered');
    assert.ok(plays.every((status) => status === 200), `auditions answered ${plays}`);
    await page.screenshot({ path: join(ARTEFACTS, 'library-scanner.png'), fullPage: true });

    // a missing file
    await scanner.getByLabel('Sound file').fill(join(work, 'gone.wav'));
    await scanner.getByLabel('Sound file').press('Enter');
    await scanner.getByTestId('scanner-error').getByText('Analysis failed.').waitFor();
    assert.equal(await scanner.getByTestId('scanner-result').count(), 0);
    assert.deepEqual(pageErrors, []);
  });
  test('the scanner measures an AIFF and a long take like sox, and says why a broken file has no result', async () => {
    assert.ok(page, 'the library test did not open a page');
    const scanner = page.getByTestId('scanner-view');
    const field = scanner.getByLabel('Sound file');
    const result = scanner.getByTestId('scanner-result');
    const soxLevel = (file, label) =>
      Number(new RegExp(`${label}\\s+(-?[\\d.]+)`).exec(spawnSync('sox', [file, '-n', 'stats'], { encoding: 'utf8' }).stderr)?.[1]);
    const analyse = async (file) => {
      await field.fill(file);
      await field.press('Enter');
      await result.getByRole('heading', { name: file.split('/').pop() }).waitFor();
    };

    // the AIFF is measured, not given made-up levels
    await analyse(extras.aiff);
    const shown = Number(/RMS Energy(-?[\d.]+) dB/.exec(await result.textContent())?.[1]);
    const sox = soxLevel(extras.aiff, 'RMS lev dB');
    assert.ok(Math.abs(shown - sox) <= 0.2, `AIFF RMS ${shown} dB against sox ${sox} dB`);
    // measured figures print with one decimal; a mono file has no stereo width
    const text = await result.textContent();
    assert.match(text, /Attack Time\d+\.\d ms/);
    assert.match(text, /Stereo FieldMono/);
    // the 55 Hz tone's energy lies in the Sub band, as measured
    const sub = Number(/Sub20-60 Hz(\d+\.\d)%/.exec(text)?.[1]);
    assert.ok(sub > 50, `Sub band ${sub}% of a 55 Hz tone`);
    for (const text of await scanner.getByTestId('match-card').allTextContents()) assert.ok(!text.includes('Bass_Sub_Tone.aif'), text);

    // a 60 s take: only its first half minute is analysed, and says so
    await analyse(extras.long);
    await result.getByText('(first 30s of 60s)').waitFor();
    const longRms = Number(/RMS Energy(-?[\d.]+) dB/.exec(await result.textContent())?.[1]);
    assert.ok(Math.abs(longRms - soxLevel(extras.long, 'RMS lev dB')) <= 0.2, `60 s take RMS ${longRms} dB`);
    await page.screenshot({ path: join(ARTEFACTS, 'library-scanner-long.png'), fullPage: true });

    // a broken WAV: the engine's reason, no result
    await field.fill(extras.broken);
    await field.press('Enter');
    await scanner.getByTestId('scanner-error').getByText('Could not decode Snare_Broken.wav.').waitFor();
    assert.equal(await result.count(), 0);
    assert.deepEqual(pageErrors, []);
  });

  test('Browse and a drop add folders; checkpoints, resume, rescan and an offline folder show as the library file has them', async () => {
    assert.ok(page, 'the library test did not open a page');
    assert.equal((await engineCall('/api/library/wipe', {})).body.status, 'success');
    await showLibraryAgain();
    await tileIs('Total Sounds', 0);
    const field = page.getByLabel('Sound folder');
    await field.fill('');

    // "Browse": the scripted chooser picks Tiny; the panel shows the chooser, then the scan
    writeFileSync(dialogScript, JSON.stringify([{ paths: [tiny] }]));
    const picking = await hold('/api/pick-folder');
    const scan = await hold('/api/library/add-path');
    await page.getByRole('button', { name: 'Browse' }).click();
    await picking.seen;
    await busy('OPENING SYSTEM FOLDER PICKER...');
    // Only the dialog is open: nothing is said to be analysed yet.
    assert.doesNotMatch(await page.getByTestId('library-busy').innerText(), /Analyzing waveforms|DSP SCANNING/);
    await picking.release();
    await scan.seen;
    await busy('IMPORTING & SCANNING SOUNDS: Selected Folder');
    assert.match(await page.getByTestId('library-busy').innerText(), /Analyzing waveforms/);
    await scan.release();
    await banner().getByText(`Added ${await grouped(1050)} sounds from ${tiny}`).waitFor({ timeout: 60000 });
    assert.equal(soundsUnder(tiny), 1050);
    assert.equal(await field.inputValue(), '');

    // a drop whose file carries a path, as the desktop host gives it
    const dropped = await hold('/api/library/add-path');
    await page.getByTestId('add-folder-card').evaluate((card, path) => {
      const file = new File([''], 'Drums2');
      Object.defineProperty(file, 'path', { value: path });
      const drop = new Event('drop', { bubbles: true, cancelable: true });
      Object.defineProperty(drop, 'dataTransfer', { value: { files: [file] } });
      card.dispatchEvent(drop);
    }, drums2);
    await dropped.seen;
    await busy(`IMPORTING & SCANNING SOUNDS: ${drums2}`);
    await dropped.release();
    await banner().getByText(`sounds from ${drums2}`).waitFor({ timeout: 60000 });
    assert.equal(await banner().textContent(), `Added ${await grouped(soundsUnder(drums2))} sounds from ${drums2}`);
    const total = soundCount();
    await tileIs('Total Sounds', total);
    await tileIs('Fresh (unused)', total);
    assert.match(await row(tiny).textContent(), new RegExp(`✓ 100% Verified \\(${await grouped(1050)} sounds\\)`));

    // a checkpoint set back as an interrupted scan leaves it
    sql(`UPDATE scan_paths SET checkpoint_index = 2, status = 'in_progress' WHERE path = '${tiny}'`);
    await showLibraryAgain();
    const percent = Math.round((2 / 1050) * 100);
    await row(tiny).getByText(`Checkpoint: 2/${await grouped(1050)} (${percent}%)`).waitFor();
    await row(tiny).getByText('Resumable checkpoint ready').waitFor();
    await page.screenshot({ path: join(ARTEFACTS, 'library-checkpoint.png'), fullPage: true });
    const resumes = [];
    const onRequest = (r) => {
      if (new URL(r.url()).pathname === '/api/library/resume-scan' && r.method() === 'POST') resumes.push(JSON.parse(r.postData()));
    };
    page.on('request', onRequest);
    await row(tiny).getByRole('button', { name: 'Resume Scan' }).click();
    await row(tiny).getByText(`✓ 100% Verified (${await grouped(1050)} sounds)`).waitFor({ timeout: 60000 });
    assert.deepEqual(resumes, [{ folder_path: tiny }]);

    // the inspector over Tiny: every sound, read page by page, and the checkpoint's own counts
    sql(`UPDATE scan_paths SET checkpoint_index = 500, status = 'in_progress' WHERE path = '${tiny}'`);
    await row(tiny).getByRole('button', { name: 'Inspect Tags & Markers' }).click();
    const dialog = page.getByRole('dialog', { name: 'Folder Acoustic Inspector & Checkpoint Vault' });
    await dialog.getByText(`Showing ${await grouped(1050)} of ${await grouped(1050)}`).waitFor();
    assert.equal(await dialog.getByTestId('inspector-files').textContent(), `(500 / ${await grouped(1050)} files)`);
    await dialog.getByPlaceholder('Search sample name, key, tag, or envelope...').fill('kick');
    await dialog.getByText(`Showing 210 of ${await grouped(1050)}`).waitFor();
    await dialog.getByPlaceholder('Search sample name, key, tag, or envelope...').fill('');
    resumes.length = 0;
    await dialog.getByRole('button', { name: 'Resume Scan' }).click();
    await dialog.getByTestId('inspector-files').getByText(`(${await grouped(1050)} / ${await grouped(1050)} files)`).waitFor({ timeout: 60000 });
    assert.deepEqual(resumes, [{ folder_path: tiny, batch_size: 100 }]);
    page.off('request', onRequest);
    await page.screenshot({ path: join(ARTEFACTS, 'library-inspector-tiny.png') });
    await dialog.getByRole('button', { name: 'Done' }).click();
    await dialog.waitFor({ state: 'detached' });

    // "Rescan All" reports the files of every folder
    await page.getByRole('button', { name: 'Rescan All' }).click();
    const files = audioFiles(tiny) + audioFiles(drums2);
    await banner().getByText(`Rescan complete — ${await grouped(files)} sounds found, 0 pruned.`).waitFor({ timeout: 60000 });

    // a folder renamed away shows as an offline drive until it is back
    renameSync(tiny, `${tiny}-away`);
    try {
      await showLibraryAgain();
      await row(tiny).getByText('Offline Drive').waitFor();
      assert.equal(await row(drums2).getByText('Offline Drive').count(), 0);
      await page.screenshot({ path: join(ARTEFACTS, 'library-offline.png'), fullPage: true });
    } finally {
      renameSync(`${tiny}-away`, tiny);
    }
    await showLibraryAgain();
    await row(tiny).getByText(`✓ 100% Verified (${await grouped(1050)} sounds)`).waitFor();
    assert.deepEqual(pageErrors, []);
  });

  test('a kit made over the API, clearing the history, a wipe that asks, and the re-catalog cycle', async () => {
    assert.ok(page, 'the library test did not open a page');
    // a kit from the library with the engine's own rules, made while another view shows
    await nav('Make a kit');
    const made = await engineCall('/api/generate', {
      model_name: '',
      base_url: 'http://127.0.0.1:9/v1',
      output_dir: join(scratch, 'kits'),
      use_library: true,
      vibe: 'Dark Trap',
    });
    assert.equal(made.status, 200, JSON.stringify(made.body));
    const kitName = made.body.kit_name;
    assert.ok(kitName, JSON.stringify(made.body).slice(0, 300));
    await nav('Sound library');
    const used = Number(sql('SELECT COUNT(DISTINCT sound_id) FROM kit_sounds'));
    assert.ok(used > 0, 'the kit used no library sounds');
    await tileIs('Kits Generated', Number(sql('SELECT COUNT(*) FROM kit_history')));
    await tileIs('Recently Used', used);
    await tileIs('Fresh (unused)', soundCount() - used);
    const kits = page.getByTestId('recent-kits');
    await kits.getByText(kitName, { exact: true }).waitFor();
    const created = sql('SELECT created_at FROM kit_history ORDER BY id DESC LIMIT 1');
    const local = await page.evaluate((t) => new Date(`${t.replace(' ', 'T')}Z`).toLocaleString(), created);
    assert.ok((await kits.textContent()).includes(local), `expected the stored UTC time ${created} in local time`);
    await page.screenshot({ path: join(ARTEFACTS, 'library-recent-kits.png'), fullPage: true });

    // clearing the usage history empties it and makes every sound fresh
    await page.getByRole('button', { name: 'Clear Usage History' }).click();
    await banner().getByText('Usage history cleared — all sounds are fresh again.').waitFor();
    assert.equal(sql('SELECT COUNT(*) FROM kit_history'), '0');
    assert.equal(sql('SELECT COUNT(*) FROM kit_sounds'), '0');
    await tileIs('Kits Generated', 0);
    await tileIs('Fresh (unused)', soundCount());
    assert.equal(await kits.count(), 0);

    // the re-catalog runs by rule over the sounds whose names state no role,
    // and its end banner gives the engine's own counts
    await page.getByRole('button', { name: 'Start Re-Catalog' }).click();
    await banner().getByText(/^(Re-catalog started by rule — checking the stored role of|Nothing to re-catalog)/).waitFor();
    await page.getByRole('button', { name: 'Start Re-Catalog' }).waitFor({ timeout: 10000 });
    const ran = (await engineCall('/api/library/recatalog-status')).body;
    assert.equal(ran.running, false);
    assert.equal(ran.by, 'rule');
    if (ran.total > 0)
      await banner()
        .getByText(`Re-catalog complete (by rule) — ${ran.processed} of ${ran.total} ${ran.total === 1 ? 'sound' : 'sounds'} looked at, ${ran.reclassified} reclassified`)
        .waitFor();
    assert.equal(await page.getByText(/Neural|AI Re-Catalog/).count(), 0);

    // a wipe: cancel changes nothing, confirm empties the five tables and leaves the files
    const rated = await engineCall('/api/library/rate', { filepath: drumsFiles[0].replace(drums, drums2), rating: 1, vibe: 'Dark Trap' });
    assert.equal(rated.body.status, 'success');
    const again = await engineCall('/api/generate', {
      model_name: '',
      base_url: 'http://127.0.0.1:9/v1',
      output_dir: join(scratch, 'kits'),
      use_library: true,
      vibe: 'Lo-Fi',
    });
    assert.equal(again.status, 200);
    const tables = ['sounds', 'scan_paths', 'kit_history', 'kit_sounds', 'style_ratings'];
    const counts = () => tables.map((t) => Number(sql(`SELECT COUNT(*) FROM ${t}`)));
    const before = counts();
    assert.ok(before.every((n) => n > 0), `every table holds rows before the wipe: ${before}`);
    await page.getByRole('button', { name: 'Wipe Entire Library' }).click();
    await page.getByRole('button', { name: 'Cancel' }).click();
    assert.deepEqual(counts(), before);
    await page.getByRole('button', { name: 'Wipe Entire Library' }).click();
    await page.getByRole('button', { name: 'Wipe library' }).click();
    await banner().getByText('Library wiped successfully. Add a folder to start scanning again.').waitFor();
    assert.deepEqual(counts(), [0, 0, 0, 0, 0]);
    assert.equal(audioFiles(tiny), 1050);
    assert.ok(drumsFiles.every((f) => existsSync(f)), 'the wipe touched files on disk');
    await tileIs('Total Sounds', 0);
    assert.deepEqual(pageErrors, []);
  });
});
