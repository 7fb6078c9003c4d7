// Taking a kit generated in the UI somewhere, in Chromium against the real
// engine: to Downloads (a zip Python opens), into the desktop software's
// folder (an Expansion.xml xmllint accepts), the MPC upload check, a card
// (a temporary folder the engine takes for a drive) whose track data gzip
// accepts, the two sibling suites on the hand-off bus, and the inbox that
// takes a batch sent back.
import { after, before, describe, test } from 'node:test';
import assert from 'node:assert/strict';
import { execFileSync } from 'node:child_process';
import { existsSync, mkdirSync, readdirSync, readFileSync } from 'node:fs';
import { join } from 'node:path';
import { agree, ARTEFACTS, callEngine, engineBinary, tearDown, UI, waitUntil } from './harness.mjs';
import { startKitStudio, trapKitFromTheLibrary } from './kitFakes.mjs';

const KIT_NAME = 'Delivery Night Kit';
const SESSION_KEY = 'mpc_active_kit_session';

const binary = engineBinary();
let server;
let browser;
let engine;
let model;
let page;
let work;
let cards;
let ready = false;

const session = () => page.evaluate((key) => JSON.parse(sessionStorage.getItem(key) ?? 'null'), SESSION_KEY);
const manifest = () => JSON.parse(readFileSync(join(engine.home, '.mpc_suite_handoff', 'handoff_manifest.json'), 'utf8'));
const dialog = () => page.getByRole('alertdialog');
const finishing = () => page.getByTestId('finishing-panel');
const reply = (path) => page.waitForResponse((r) => new URL(r.url()).pathname === path, { timeout: 60000 });
const filesBelow = (dir) =>
  execFileSync('find', [dir, '-type', 'f'], { encoding: 'utf8' })
    .split('\n')
    .filter((l) => l !== '');

const post = async (path, body) => (await callEngine(engine.port, path, body)).body;

async function confirmExternal() {
  const confirm = dialog().getByRole('button', { name: 'Proceed with transfer' });
  assert.equal(await confirm.isDisabled(), true, 'confirm is disabled until the box is ticked');
  await dialog().getByRole('checkbox').check();
  assert.equal(await confirm.isEnabled(), true);
  await confirm.click();
  await dialog().waitFor({ state: 'detached' });
}

before(async () => {
  if (!binary) return;
  ({ server, browser, engine, work, model } = await startKitStudio(binary, 'delivery', KIT_NAME, (folder) => {
    // two cards: the first (by path) already holds an Expansions folder
    cards = join(folder, 'cards');
    mkdirSync(join(cards, 'CARD_A', 'Expansions'), { recursive: true });
    mkdirSync(join(cards, 'CARD_B'), { recursive: true });
    return { TESSALOOP_TEST_DRIVE_PARENTS: cards };
  }));
});

after(async () => {
  await tearDown({ pages: [page], fakes: [model], engine, browser, server, folder: work });
});

describe('kit delivery', { skip: binary ? false : 'the engine binary is not built' }, () => {
  test('a kit generated in the UI shows the finishing panel', async () => {
    page = await browser.context.newPage();
    await page.goto(UI);
    await agree(page);
    await trapKitFromTheLibrary(page, model.baseUrl);
    await page.getByRole('button', { name: /Construct Kit/ }).click();
    await page.getByTestId('kit-view').waitFor({ timeout: 60000 });
    const kit = await session();
    assert.equal(kit.selected_samples.length, 16);
    assert.ok(existsSync(kit.output_dir), kit.output_dir);
    await finishing().getByText('Suite Handoff & Sound Finishing').waitFor();
    await finishing().scrollIntoViewIfNeeded();
    await finishing().screenshot({ path: join(ARTEFACTS, 'delivery-finishing-panel.png') });
    ready = true;
  });

  test('"Download Kit (to ~/Downloads)" saves a folder and a zip Python opens', async () => {
    assert.ok(ready, 'no kit was generated');
    const answered = reply('/api/download-kit');
    await finishing().getByRole('button', { name: 'Download Kit (to ~/Downloads)' }).click();
    const body = await (await answered).json();
    assert.equal(body.status, 'success', JSON.stringify(body));
    const line = page.getByTestId('delivery-message');
    await line.getByText("✅ Saved '").waitFor();
    assert.equal(await line.textContent(), `✅ ${body.message}`);
    assert.ok(body.zip_path.startsWith(join(engine.home, 'Downloads')), body.zip_path);
    const names = execFileSync(
      'python3',
      ['-c', 'import sys, zipfile\nz = zipfile.ZipFile(sys.argv[1])\nassert z.testzip() is None\nprint("\\n".join(z.namelist()))', body.zip_path],
      { encoding: 'utf8' },
    );
    assert.match(names, /Expansion\.xml/);
  });

  test('"1-Click to MPC 3 Desktop" asks the write question, installs an Expansion.xml xmllint accepts and says nothing was opened', async () => {
    assert.ok(ready, 'no kit was generated');
    await finishing().getByRole('button', { name: '1-Click to MPC 3 Desktop' }).click();
    await dialog().getByText('Write confirmation and hardware notice').waitFor();
    await dialog().getByText('Writing kit data to MPC 3 Desktop (Music / MPC Expansions)').waitFor();
    const answered = reply('/api/handoff/send-to-mpc3');
    await dialog().getByRole('button', { name: 'I understand, transfer kit' }).click();
    const body = await (await answered).json();
    assert.equal(body.status, 'success', JSON.stringify(body));
    // No MPC 3 on this machine: the line names the folder and says nothing was opened.
    assert.equal(body.opened, false, JSON.stringify(body));
    const line = page.getByTestId('delivery-message');
    await line.getByText(`✅ Installed '`, { exact: false }).waitFor();
    const shown = await line.textContent();
    assert.ok(shown.includes(body.destination), shown);
    assert.ok(shown.includes('Nothing was opened'), shown);
    assert.ok(!/revealed|Installed in MPC 3!/.test(shown), shown);
    assert.ok(body.destination.startsWith(join(engine.home, 'Music', 'MPC Expansions')), body.destination);
    execFileSync('xmllint', ['--noout', join(body.destination, 'Expansion.xml')]);
  });

  test('"Upload to MPC Live 3 Pads" only checks: a card in success colours that says nothing was copied and points to the card sync', async () => {
    assert.ok(ready, 'no kit was generated');
    const before = filesBelow(cards);
    const button = finishing().getByRole('button', { name: 'Upload to MPC Live 3 Pads' });
    assert.match(await button.getAttribute('title'), /copies nothing/);
    await button.click();
    const box = page.getByTestId('upload-result');
    await box.getByText('Ready to upload to detected MPC drive.').waitFor();
    await box.getByText('nothing was copied. To copy the kit onto the card, use "1-Click Standalone Sync"', { exact: false }).waitFor();
    assert.equal(await dialog().count(), 0, 'a check that writes nothing asks no question');
    assert.equal(await box.getAttribute('data-status'), 'success');
    // the text colour as the screen draws it (the style sheet writes oklch)
    const [r, g, b] = await box.evaluate((el) => {
      const ctx = document.createElement('canvas').getContext('2d');
      ctx.fillStyle = getComputedStyle(el).color;
      ctx.fillRect(0, 0, 1, 1);
      return [...ctx.getImageData(0, 0, 1, 1).data.slice(0, 3)];
    });
    assert.ok(g > r && g > b, `a green text colour, not rgb(${r}, ${g}, ${b})`);
    assert.deepEqual(filesBelow(cards), before, 'the upload check copies nothing');
  });

  test('the card panel: "MPC Ready", a declined question writes nothing, a confirmed sync leaves track data gzip accepts', async () => {
    assert.ok(ready, 'no kit was generated');
    const panel = finishing().getByTestId('drive-sync-panel');
    await panel.getByText('MPC Ready').waitFor();
    assert.match(await panel.getByTestId('drive-line').textContent(), /^Drive \(CARD_A\) · /);
    assert.equal(await panel.getByRole('combobox', { name: 'Removable drive' }).inputValue(), join(cards, 'CARD_A'));
    await panel.scrollIntoViewIfNeeded();
    await panel.screenshot({ path: join(ARTEFACTS, 'delivery-drive-panel.png') });

    const sync = panel.getByRole('button', { name: '1-Click Standalone Sync' });
    await sync.click();
    await dialog().getByText(`You are about to transfer kit data to an external drive: ${join(cards, 'CARD_A')}`).waitFor();
    await dialog().getByRole('button', { name: 'Cancel' }).click();
    await dialog().waitFor({ state: 'detached' });
    assert.equal(await panel.getByTestId('drive-sync-result').count(), 0);
    assert.deepEqual(readdirSync(join(cards, 'CARD_A', 'Expansions')), []);

    const answered = reply('/api/mpc-310/sync-to-drive');
    await sync.click();
    await confirmExternal();
    const body = await (await answered).json();
    assert.equal(body.status, 'success', JSON.stringify(body));
    await panel.getByText('Ready for Standalone!').waitFor();
    const kit = await session();
    assert.equal(body.synced_path, join(cards, 'CARD_A', 'Expansions', kit.output_dir.split('/').pop()));
    const tracks = filesBelow(body.synced_path).filter((f) => f.endsWith('.xtd'));
    assert.ok(tracks.length > 0, 'the card holds track data');
    for (const file of tracks) execFileSync('gzip', ['-t', file]);
  });

  test('the two hand-off cards switch views; an offer for a sibling enhancer goes on the bus only while one is installed', async () => {
    assert.ok(ready, 'no kit was generated');
    const kit = await session();
    const title = page.getByTestId('topbar-title');
    const offers = () => (existsSync(join(engine.home, '.mpc_suite_handoff', 'handoff_manifest.json')) ? manifest() : []);
    // Without a sibling application the kit opens in this studio's own
    // enhancer and nothing is left on the bus that nobody reads.
    await finishing().getByRole('button', { name: 'Hand Off to Enhancer Suite' }).click();
    await page.getByTestId('topbar-title').getByText('Polish samples').waitFor();
    await page.getByTestId('kit-banner').getByText(`Active Kit Staged: ${kit.kit_name}`).waitFor();
    assert.deepEqual(offers().filter((h) => h.target_suite === 'Lustrebox'), []);

    mkdirSync(join(engine.home, 'Applications', 'Lustrebox.app'), { recursive: true });
    await page.getByRole('button', { name: /^Kit: .*Return →/ }).click();
    await finishing().getByRole('button', { name: 'Hand Off to Enhancer Suite' }).click();
    await page.getByTestId('topbar-title').getByText('Polish samples').waitFor();
    await waitUntil(() => offers().some((h) => h.target_suite === 'Lustrebox'), 'the offer for the installed sibling');
    const staged = manifest().find((h) => h.target_suite === 'Lustrebox');
    assert.equal(staged?.payload_type, 'staged_kit');
    assert.equal(staged.source_suite, 'Tessaloop');
    assert.equal(staged.title, `Staged Kit: ${kit.kit_name} (16 Pads)`);
    assert.deepEqual(
      staged.files.map((f) => f.pad_index),
      Array.from({ length: 16 }, (_, i) => i),
    );
    assert.deepEqual(
      staged.files.map((f) => f.filepath),
      kit.selected_samples.map((s) => s.filepath),
    );

    await page.getByRole('button', { name: /^Kit: .*Return →/ }).click();
    await finishing().getByRole('button', { name: 'Hand Off to Package Collection' }).click();
    await title.getByText('Package a collection').waitFor();
    const pack = manifest().find((h) => h.target_suite === 'Cratewright');
    assert.equal(pack?.payload_type, 'expansion');
    assert.deepEqual(
      pack.files.map((f) => [f.filepath, f.filename]),
      [[kit.output_dir, kit.kit_name]],
    );
  });

  test('a batch sent to Tessaloop shows its banner; accept loads it into the kit, close dismisses another', async () => {
    assert.ok(ready, 'no kit was generated');
    const kit = await session();
    const tones = join(work, 'tones');
    mkdirSync(tones, { recursive: true });
    const files = [0, 1].map((pad) => {
      const path = join(tones, `polished_${pad}.wav`);
      execFileSync('sox', ['-n', '-r', '44100', '-b', '16', '-c', '2', path, 'synth', '0.3', 'sine', String(200 + pad * 100)]);
      return { filepath: path, filename: `polished_${pad}.wav`, category: 'Kick', pad_index: pad };
    });
    const send = (title) =>
      post('/api/handoff/send', {
        source_suite: 'Lustrebox',
        target_suite: 'Tessaloop',
        payload_type: 'sample_batch',
        title,
        kit_name: kit.kit_name,
        vibe: 'Boom Bap',
        files,
      });
    const dismissed = (await send('Enhanced Boom Bap Samples (first)')).handoff;
    const accepted = (await send('Enhanced Boom Bap Samples (2)')).handoff;
    assert.ok(dismissed?.id && accepted?.id);

    await page.getByRole('button', { name: /Studio connections & incoming samples/ }).click();
    const banners = page.getByTestId('handoff-banner');
    await banners.first().getByText('Enhanced Boom Bap Samples (2) · 2 sample(s) ready to load into active kit').waitFor({ timeout: 9000 });
    assert.equal(await banners.count(), 2);
    await page.getByTestId('handoff-inbox').screenshot({ path: join(ARTEFACTS, 'delivery-inbox-banner.png') });

    const synced = reply('/api/sync-kit');
    await banners.first().getByRole('button', { name: 'Accept into Kit' }).click();
    await page.getByText('Accepted handoff from Lustrebox').waitFor();
    await page.getByTestId('topbar-title').getByText('Build your kit').waitFor();
    await page.getByText(/Received polished kit from Lustrebox! 2 pads updated/).waitFor();
    assert.equal(manifest().find((h) => h.id === accepted.id).status, 'accepted');
    const after = await session();
    assert.deepEqual(
      after.selected_samples.slice(0, 2).map((s) => s.filepath),
      files.map((f) => f.filepath),
    );
    // the kit folder is written again with the new pads
    const written = await (await synced).json();
    assert.equal(written.status, 'success', JSON.stringify(written));

    await banners.first().getByTitle('Dismiss').click();
    await banners.first().waitFor({ state: 'detached' });
    assert.equal(manifest().find((h) => h.id === dismissed.id).status, 'dismissed');
  });

  test('the start view shows the card panel for the active kit', async () => {
    assert.ok(ready, 'no kit was generated');
    await page.getByRole('button', { name: 'Make a kit' }).click();
    const panel = page.getByTestId('start-view').getByTestId('drive-sync-panel');
    await panel.getByText('MPC Ready').waitFor();
    assert.match(await panel.getByTestId('drive-line').textContent(), /^Drive \(CARD_A\) · /);
    const answered = reply('/api/mpc-310/sync-to-drive');
    await panel.getByRole('button', { name: '1-Click Standalone Sync' }).click();
    await confirmExternal();
    const sent = JSON.parse((await answered).request().postData());
    assert.equal(sent.kit_folder, (await session()).output_dir);
    await panel.getByText('Ready for Standalone!').waitFor();
  });
});
