// The kit view in Chromium against the built UI and the real engine: a zone
// pressed with a real mouse plays one sound, a layout change with an empty
// output field rewrites the kit where it is (one kit folder on disk), and a
// long kit name stays on one line with the whole name on hover, and the stars
// given to the kit are stored by the engine and read back.
import { after, before, describe, test } from 'node:test';
import assert from 'node:assert/strict';
import { execFileSync } from 'node:child_process';
import { mkdtempSync, readFileSync, rmSync } from 'node:fs';
import { tmpdir } from 'node:os';
import { join } from 'node:path';
import { agree, ARTEFACTS, audioCounts, countAudio, engineBinary, tearDown, UI, waitUntil } from './harness.mjs';
import { startKitStudio, trapKitFromTheLibrary } from './kitFakes.mjs';

const KIT_NAME = 'Late Night Drive Through Rain Soaked Neon Streets Kit';
const SESSION_KEY = 'mpc_active_kit_session';

const binary = engineBinary();
let server;
let browser;
let engine;
let model;
let page;
let work;
let ready = false;

const session = () => page.evaluate((key) => JSON.parse(sessionStorage.getItem(key) ?? 'null'), SESSION_KEY);
const starts = async () => (await audioCounts(page)).starts;
// Every folder below the engine's home that holds a kit's sounds: one per kit copy.
const kitFolders = () =>
  execFileSync('find', [engine.home, '-type', 'd', '-name', '*_\\[TrackData\\]'], { encoding: 'utf8' })
    .split('\n')
    .filter((l) => l !== '')
    .sort();
// Lets the page finish what the last input started: two animation frames.
const settle = () => page.evaluate(() => new Promise((r) => requestAnimationFrame(() => requestAnimationFrame(r))));


before(async () => {
  if (!binary) return;
  ({ server, browser, engine, work, model } = await startKitStudio(binary, 'kitview', KIT_NAME));
});

after(async () => {
  await tearDown({ pages: [page], fakes: [model], engine, browser, server, folder: work });
});

describe('the kit view', { skip: binary ? false : 'the engine binary is not built' }, () => {
  test('a kit built with an empty output field', async () => {
    page = await browser.context.newPage();
    await countAudio(page);
    await page.goto(UI);
    await agree(page);
    await trapKitFromTheLibrary(page, model.baseUrl);
    const output = page.getByLabel('Output Location');
    await waitUntil(async () => (await output.inputValue()) !== '', 'the default output folder');
    await output.fill('');
    await page.getByRole('button', { name: /Construct Kit/ }).click();
    await page.getByTestId('kit-view').waitFor({ timeout: 60000 });
    const kit = await session();
    assert.equal(kit.selected_samples.length, 16);
    assert.deepEqual(kitFolders(), [join(kit.output_dir, `${kit.output_dir.split('/').pop()}_[TrackData]`)]);
    ready = true;
  });

  test('a zone pressed with the mouse starts exactly one sound', async () => {
    assert.ok(ready, 'no kit was generated');
    const kit = await session();
    // every file is decoded before the press, so a hit starts at once
    const files = new Set([...kit.selected_samples, ...kit.quadrant_samples].map((x) => x.filepath));
    await waitUntil(async () => (await audioCounts(page)).decoded >= files.size, 'the kit to be decoded');
    for (const [pad, quad] of [
      [0, 0],
      [5, 1],
      [10, 3],
    ]) {
      const zone = page.getByTestId(`zone-${pad}-${quad}`);
      await zone.scrollIntoViewIfNeeded();
      const box = await zone.boundingBox();
      await page.mouse.move(box.x + box.width / 2, box.y + box.height / 2);
      await settle();
      const before = await starts();
      await page.mouse.down();
      await page.mouse.up();
      await waitUntil(async () => (await starts()) > before, `zone ${pad}-${quad} to sound`);
      await settle();
      assert.equal((await starts()) - before, 1, `zone ${pad}-${quad}`);
    }
  });

  test('a layout change with an empty output field leaves exactly one kit folder', async () => {
    assert.ok(ready, 'no kit was generated');
    const before = await session();
    const folders = kitFolders();
    assert.equal(folders.length, 1, folders.join('\n'));
    const order = (k) => k.selected_samples.map((s) => s.filepath).join('\n');
    // the first layout that moves a pad makes the view write the kit again
    const badge = page.locator('button[aria-haspopup="listbox"]');
    await badge.click();
    const count = await page.getByRole('listbox').getByRole('button').count();
    await badge.click();
    let moved = false;
    for (let i = 1; i < count && !moved; i++) {
      await badge.click();
      const synced = page.waitForResponse((r) => new URL(r.url()).pathname === '/api/sync-kit', { timeout: 10000 }).catch(() => null);
      await page.getByRole('listbox').getByRole('button').nth(i).click();
      await page.getByRole('listbox').waitFor({ state: 'detached' });
      await settle();
      if (order(await session()) === order(before)) continue;
      const reply = await synced;
      assert.ok(reply, 'the kit was written again');
      assert.equal(reply.status(), 200, await reply.text());
      assert.equal((await reply.json()).status, 'success');
      moved = true;
    }
    assert.ok(moved, 'no layout moved a pad');
    const after = kitFolders();
    assert.deepEqual(after, folders, `kit folders after the layout change:\n${after.join('\n')}`);
    assert.equal((await session()).output_dir, before.output_dir);
  });

  test('a long kit name stays on one line with the whole name on hover', async () => {
    assert.ok(ready, 'no kit was generated');
    await page.setViewportSize({ width: 520, height: 850 });
    const name = page.getByTestId('kit-name');
    const look = await name.evaluate((el) => {
      const style = getComputedStyle(el);
      return {
        overflow: el.scrollWidth > el.clientWidth,
        ellipsis: style.textOverflow,
        wrap: style.whiteSpace,
        lines: Math.round(el.getBoundingClientRect().height / parseFloat(style.lineHeight)),
      };
    });
    assert.deepEqual(look, { overflow: true, ellipsis: 'ellipsis', wrap: 'nowrap', lines: 1 });
    assert.equal(await name.getAttribute('title'), (await session()).kit_name);
    await page.screenshot({ path: join(ARTEFACTS, 'kit-view-long-name.png') });
    await page.setViewportSize({ width: 1280, height: 850 });
  });

  test("the synergy tile agrees with the engine's strict check", async () => {
    assert.ok(ready, 'no kit was generated');
    const kit = await session();
    const q = kit.quality_report;
    assert.equal(typeof q?.passes_strict_mode, 'boolean', JSON.stringify(q));
    const tile = page.getByTestId('quality-box').locator('div', { has: page.getByText('Matchmaker Synergy', { exact: true }) }).locator('dd');
    const shown = await tile.innerText();
    const atFault = q.passes_strict_mode === false || (kit.kit_warnings ?? []).length > 0;
    if (atFault) {
      assert.match(shown, /^fails the strict check/, shown);
      assert.doesNotMatch(shown, /\d+%|Tier/, shown);
    } else if ((q.tonal_total ?? 0) > 0) {
      const pct = Math.round(q.tonal_compatibility_ratio * 100);
      assert.equal(shown, `${pct}% (${pct >= 90 ? 'S-Tier' : 'A-Tier'})`);
    }
  });

  test('four stars on the kit are stored, read back after a reload and written on its sheet', async () => {
    assert.ok(ready, 'no kit was generated');
    const kit = await session();
    assert.equal(typeof kit.kit_id, 'number', 'the engine recorded the kit');
    const rated = page.waitForResponse((r) => new URL(r.url()).pathname === '/api/library/rate-kit-prompt');
    await page.getByTitle('Good match').click();
    const reply = await rated;
    assert.equal(reply.status(), 200, await reply.text());
    await page.getByText(/^Feedback saved/).waitFor();

    const engineUrl = `http://127.0.0.1:${engine.port}`;
    const stats = await (await fetch(`${engineUrl}/api/library/stats`)).json();
    const recorded = stats.recent_kits.find((k) => k.id === kit.kit_id);
    assert.equal(recorded?.prompt_rating, 4, JSON.stringify(stats.recent_kits));

    // A reload opens the held kit again: its stars come from the library.
    await page.reload();
    await page.getByRole('button', { name: 'Return to Active Kit →' }).click();
    await page.getByTestId('kit-view').waitFor();
    await page.getByText(/^Feedback saved/).waitFor();
    const lit = await page
      .getByTitle(/^(Ignored prompt completely|Poor match|Partial match|Good match|Perfect — nailed it!)$/)
      .evaluateAll((stars) => stars.filter((s) => s.className.includes('text-amber-400')).length);
    assert.equal(lit, 4);

    const vault = mkdtempSync(join(tmpdir(), 'tess-e2e-vault-'));
    const sync = await fetch(`${engineUrl}/api/vault/sync`, {
      method: 'POST',
      headers: { 'Content-Type': 'application/json' },
      body: JSON.stringify({ vault_path: vault }),
    });
    const synced = await sync.json();
    assert.equal(synced.status, 'ok', JSON.stringify(synced));
    const sheets = synced.sheet_files.map((f) => readFileSync(f, 'utf8'));
    const sheet = sheets.find((t) => t.includes(`kit_name: ${JSON.stringify(kit.kit_name)}`));
    assert.ok(sheet, synced.sheet_files.join('\n'));
    assert.match(sheet, /user_rating: 4\n/);
    assert.match(sheet, /Rating: \*\*4★\*\*/);
    rmSync(vault, { recursive: true, force: true });
  });
});
