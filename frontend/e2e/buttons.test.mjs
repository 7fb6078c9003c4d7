// Buttons that do what they say, driven in Chromium as a producer would,
// against the built UI and the real engine, with the results read from disk
// and from the engine: "Send to Pellucine" writes its sound into the engine's
// enhanced-samples folder (nothing beside the producer's source) and puts it
// on the kit's pad; the library's loop tool keeps its hit in the library and
// says whether it was tuned; the studio connections box says it is empty and
// then shows what was sent; the words of the platform are Linux's.
import { after, before, describe, test } from 'node:test';
import assert from 'node:assert/strict';
import { execFileSync } from 'node:child_process';
import { existsSync, mkdirSync, readdirSync } from 'node:fs';
import { basename, join } from 'node:path';
import { agree, engineBinary, REPO, tearDown, UI, waitUntil } from './harness.mjs';
import { addToTheLibrary, startKitStudio, trapKitFromTheLibrary } from './kitFakes.mjs';

const SESSION_KEY = 'mpc_active_kit_session';
const binary = engineBinary();
let server;
let browser;
let engine;
let engineUrl;
let model;
let page;
let work;

const session = () => page.evaluate((key) => JSON.parse(sessionStorage.getItem(key) ?? 'null'), SESSION_KEY);
const sidebar = (name) => page.getByRole('navigation', { name: 'Studio' }).getByRole('button', { name: new RegExp(`^${name}`) });
const api = async (path, body) =>
  (await fetch(`${engineUrl}${path}`, body ? { method: 'POST', headers: { 'Content-Type': 'application/json' }, body: JSON.stringify(body) } : undefined)).json();
// Every file below a folder, hidden ones included.
const filesBelow = (dir) => execFileSync('find', [dir, '-type', 'f'], { encoding: 'utf8' }).split('\n').filter(Boolean).sort();

before(async () => {
  if (!binary) return;
  let enginePort;
  ({ enginePort, server, browser, engine, work, model } = await startKitStudio(binary, 'buttons', 'Buttons Kit'));
  engineUrl = `http://127.0.0.1:${enginePort}`;
  page = await browser.context.newPage();
  await page.goto(UI);
  await agree(page);
});

after(async () => {
  await tearDown({ pages: [page], fakes: [model], engine, browser, server, folder: work });
});

describe('buttons and words', { skip: binary ? false : 'the engine binary is not built' }, () => {
  test('the studio connections box says it is empty, then shows a hand-off sent to the studio', async () => {
    await page.getByRole('button', { name: 'Next: Continue to Pellucine' }).click();
    await page.getByRole('button', { name: /Studio connections/ }).click();
    await page.getByTestId('handoff-inbox-empty').waitFor();
    const sent = await api('/api/handoff/send', {
      source_suite: 'Cratewright',
      target_suite: 'Tessaloop',
      payload_type: 'sample_batch',
      title: 'Two snares',
      kit_name: 'Snares',
      files: [{ filepath: join(work, 'Library', 'x.wav'), filename: 'x.wav' }],
    });
    assert.equal(sent.status, 'success', JSON.stringify(sent));
    await page.getByTestId('handoff-banner').getByText('Two snares · 1 sample(s) ready to load into active kit').waitFor({ timeout: 20000 });
    assert.equal(await page.getByTestId('handoff-inbox-empty').count(), 0);
    await page.getByTestId('handoff-banner').getByRole('button', { name: 'Dismiss' }).click();
    await page.getByTestId('handoff-inbox-empty').waitFor({ timeout: 20000 });
    await page.getByRole('button', { name: /Studio connections/ }).click();
  });

  test('on Linux no view names Finder or a Mac home folder; the library suggests a folder in the engine home', async () => {
    for (const name of ['Sound library', 'Polish samples', 'Package a collection', 'Kit formats', 'Quick build', 'Make a kit']) {
      await sidebar(name).click();
      await page.getByTestId('topbar-title').filter({ hasText: name }).waitFor();
      const shown = page.locator('[data-view]:not([hidden])');
      const words = `${await shown.innerText()} ${(await shown.locator('[placeholder]').evaluateAll((els) => els.map((e) => e.getAttribute('placeholder')))).join(' ')}`;
      assert.doesNotMatch(words, /Finder|\/Users\/you/, name);
    }
    await sidebar('Sound library').click();
    const folder = page.getByRole('textbox', { name: 'Sound folder' });
    await waitUntil(async () => (await folder.getAttribute('placeholder'))?.startsWith(join(engine.home, 'Samples', 'Drums')), 'the home folder in the placeholder');
  });

  test('"Send to Pellucine" writes the polished sound into the enhanced-samples folder, nothing beside its source, and puts it on its pad', async () => {
    await sidebar('Make a kit').click();
    await trapKitFromTheLibrary(page, model.baseUrl, { setupDialog: false });
    await page.getByRole('button', { name: /Construct Kit/ }).click();
    await page.getByTestId('kit-view').waitFor({ timeout: 60000 });
    const kit = await session();
    const library = join(work, 'Library');
    const packBefore = filesBelow(library);

    await page.getByTestId('finishing-panel').getByRole('button', { name: 'Hand Off to Enhancer Suite' }).click();
    const view = page.getByTestId('enhancer-view');
    // The kit's first pad is the sound on screen; its render is a preview.
    await view.getByTestId('current-file').getByText(basename(kit.selected_samples[0].filepath)).waitFor();
    await view.getByText(/dBFS/).first().waitFor({ timeout: 30000 });
    const kept = page.waitForResponse(
      (r) => new URL(r.url()).pathname === '/api/enhancer/process' && !new URL(r.url()).searchParams.has('preview'),
      { timeout: 30000 },
    );
    await view.getByRole('button', { name: /Send to Pellucine/ }).click();
    const written = (await (await kept).json()).result.output_path;
    const folder = join(engine.home, 'Music', 'MPC', 'Expansions', 'Enhanced_Samples');
    assert.equal(join(written, '..'), folder);
    assert.ok(existsSync(written), written);
    assert.ok(readdirSync(folder).includes(basename(written)));
    // The producer's pack folder is as it was: no render, no note.
    assert.deepEqual(filesBelow(library), packBefore);

    await page.getByTestId('kit-view').waitFor({ timeout: 30000 });
    await waitUntil(async () => (await session())?.selected_samples?.[0]?.filepath === written, 'the polished sound on pad 1');
  });
  test("packaging the kit just made works on the first click with the destination offered", async () => {
    // The send-back above left the kit view on screen.
    const kit = await session();
    await page.getByTestId('finishing-panel').getByRole('button', { name: 'Hand Off to Package Collection' }).click();
    const view = page.getByTestId('pack-builder');
    const destination = view.getByLabel('Destination Expansions Folder');
    const root = join(engine.home, 'Music', 'MPC', 'Expansions');
    // The kit lives in the expansions folder: an expansion of its name there
    // would be the kit itself, so the offer is a folder of its own.
    await waitUntil(async () => (await destination.inputValue()) === join(root, 'Packaged Expansions'), 'the destination offered');
    await view.getByText('1 kit detected').waitFor({ timeout: 20000 });
    await view.getByRole('button', { name: 'Convert All Kits to Official MPC Expansions' }).click();
    await page.getByRole('alertdialog').getByRole('button', { name: /I understand/ }).click();
    await view.getByTestId('build-message').waitFor({ timeout: 60000 });
    const made = join(root, 'Packaged Expansions', basename(kit.output_dir), 'Expansion.xml');
    await waitUntil(() => existsSync(made), made);
    assert.equal(await view.getByTestId('build-failures').count(), 0);
  });

  test("the library's loop tool keeps its hit in the library and says whether it was tuned", async () => {
    mkdirSync(join(work, 'Loops'));
    const loop = join(work, 'Loops', 'Beat_Loop.wav');
    execFileSync('python3', [join(REPO, 'tests/fixtures/loops/beat_loop.py'), loop]);
    await addToTheLibrary(new URL(engineUrl).port, join(work, 'Loops'));
    const before = (await api('/api/library/stats')).total_sounds;

    await sidebar('Sound library').click();
    await page.getByRole('button', { name: 'Launch Transient Slicer & Auto-Tuner' }).click();
    const tool = page.getByRole('dialog', { name: 'Extract Transient from Loop' });
    await tool.getByTestId('loop-library-row').filter({ hasText: 'Beat_Loop.wav' }).first().click();
    await tool.getByText(/Hits? Detected/).waitFor({ timeout: 20000 });
    // There is no kit here: no pad is offered, and the button says what it does.
    assert.equal(await tool.getByText('4. Destination MPC Pad').count(), 0);
    assert.equal(await tool.getByRole('button', { name: /Place on Pad/ }).count(), 0);
    const answered = page.waitForResponse((r) => new URL(r.url()).pathname === '/api/loop/extract-transient', { timeout: 20000 });
    await tool.getByRole('button', { name: /Kick Drum/ }).click();
    const hit = await (await answered).json();
    assert.equal(hit.status, 'ok', JSON.stringify(hit));
    await tool.getByRole('button', { name: 'Keep Hit in Library' }).click();
    await tool.waitFor({ state: 'detached' });

    const name = basename(hit.output_path).replace(/\.wav$/, '');
    const said = hit.auto_tuned === false ? 'not tuned: no clear pitch' : `tuned to ${hit.tuned_note}`;
    const banner = page.getByText(`Hit "${name}" is in your library, ${said}`, { exact: false });
    await banner.waitFor();
    assert.doesNotMatch(await banner.innerText(), /extracted, tuned, and indexed/);
    assert.ok(existsSync(hit.output_path), hit.output_path);
    await waitUntil(async () => (await api('/api/library/stats')).total_sounds === before + 1, 'the hit counted in the library');
  });

});
