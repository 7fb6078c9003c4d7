// "Polish samples" in Chromium against the built UI and the real engine:
// files chosen through the file input are uploaded and queued, the controls
// open at the Modern Trap preset and "Club" turns the mono guard on, a slider
// move sends one render, the waveform is drawn, and "Enhance All" writes its
// files into the enhanced-samples folder. With a kit made in the UI active,
// "Polish All 16 Pads" rewrites the kit's pad files and comes back to the kit
// view, and the kit view's own "Polish Samples In-Place" rewrites them again.
import { after, before, describe, test } from 'node:test';
import assert from 'node:assert/strict';
import { execFileSync } from 'node:child_process';
import { existsSync, mkdirSync, mkdtempSync, readdirSync, readFileSync, unlinkSync, writeFileSync } from 'node:fs';
import { tmpdir } from 'node:os';
import { basename, join } from 'node:path';
import { agree, ARTEFACTS, engineBinary, startStudio, tearDown, UI } from './harness.mjs';
import { addToTheLibrary, startFakeKitModel, trapKitFromTheLibrary } from './kitFakes.mjs';
import { writeSoundCollection } from './soundFixture.mjs';

const KIT_NAME = 'Rain On The Overpass';
const SESSION_KEY = 'mpc_active_kit_session';
const binary = engineBinary();
let server;
let browser;
let engine;
let model;
let page;
let kitPage;
let work;
const sounds = [];
const pageErrors = [];

before(async () => {
  if (!binary) return;
  mkdirSync(ARTEFACTS, { recursive: true });
  work = mkdtempSync(join(tmpdir(), 'tess-e2e-enhancer-'));
  for (const [name, effect] of [
    ['kick_a.wav', ['synth', '0.5', 'sine', '50']],
    ['kick_b.wav', ['synth', '0.4', 'sine', '120:45']],
    ['hat.wav', ['synth', '0.1', 'whitenoise', 'highpass', '6000', 'fade', 'q', '0', '0.1', '0.09']],
  ]) {
    const path = join(work, name);
    execFileSync('sox', ['-n', '-r', '44100', '-b', '16', path, ...effect]);
    sounds.push(path);
  }
  const { enginePort, ...started } = await startStudio(binary);
  ({ server, browser, engine } = started);
  writeSoundCollection(join(work, 'Library'));
  await addToTheLibrary(enginePort, join(work, 'Library'));
  model = await startFakeKitModel(KIT_NAME);
});

after(async () => {
  await tearDown({ pages: [page, kitPage], fakes: [model], engine, browser, server, folder: work });
});

const view = () => page.getByTestId('enhancer-view');
const session = () => kitPage.evaluate((key) => JSON.parse(sessionStorage.getItem(key) ?? 'null'), SESSION_KEY);

// What a pad file holds and how it is encoded, read from disk.
function padFile(path) {
  const info = execFileSync('sox', ['--i', path], { encoding: 'utf8' });
  const field = (name) => info.match(new RegExp(`^${name}\\s*:\\s*(.*)$`, 'm'))?.[1].trim();
  return {
    bytes: readFileSync(path),
    format: ['Channels', 'Sample Rate', 'Precision', 'Sample Encoding'].map((f) => `${f} ${field(f)}`).join(', '),
  };
}

// The kit's pad files as they are now; every pad and zone file it names exists.
function kitFiles(kit) {
  const records = [...kit.selected_samples, ...(kit.quadrant_samples ?? [])];
  for (const r of records) assert.ok(existsSync(r.filepath), `the kit names a missing file: ${r.filepath}`);
  return kit.selected_samples.map((s) => ({ path: s.filepath, ...padFile(s.filepath) }));
}

// The sound files of the kit's track-data folder, by name.
function trackFolder(kit) {
  const dir = join(kit.output_dir, `${basename(kit.output_dir)}_[TrackData]`);
  return readdirSync(dir)
    .filter((n) => n.endsWith('.wav'))
    .sort()
    .map((n) => ({ path: join(dir, n), ...padFile(join(dir, n)) }));
}

// Every pad file was written again, in the encoding it had.
function assertRewritten(before, after) {
  assert.equal(after.length, before.length);
  after.forEach((a, i) => {
    assert.ok(!a.bytes.equals(before[i].bytes), `pad ${i + 1} (${a.path}) was not rewritten`);
    assert.equal(a.format, before[i].format, `pad ${i + 1} (${a.path})`);
  });
}

// The track-data folder holds the kit's pad files and no other sound.
function assertFolderHoldsThePads(kit, files) {
  assert.deepEqual(
    trackFolder(kit).map((f) => f.path),
    files.map((f) => f.path).sort(),
  );
}

describe('polish samples', { skip: binary ? false : 'the engine binary is not built' }, () => {
  test('upload, controls, one render a move, the waveform and Enhance All', async () => {
    page = await browser.context.newPage();
    page.on('pageerror', (e) => pageErrors.push(e.message));
    const renders = [];
    page.on('request', (r) => {
      if (new URL(r.url()).pathname === '/api/enhancer/process') renders.push(r.postDataJSON());
    });
    await page.goto(UI);
    await agree(page);
    await page.getByRole('button', { name: 'Next: Continue to Pellucine' }).click();
    await page.getByRole('button', { name: 'Polish samples' }).first().click();
    await view().waitFor();

    // The controls at the engine's Modern Trap preset, before any analysis.
    await view().getByTestId('readout-hpf').getByText('30 Hz').waitFor();
    assert.equal(await view().getByTestId('readout-mono').innerText(), '○ Bypassed');
    assert.equal(await view().getByTestId('readout-mud').innerText(), '300 Hz · -3.0 dB');
    assert.equal(await view().getByTestId('readout-harsh').innerText(), '3800 Hz · -1.5 dB');
    assert.equal(await view().getByTestId('readout-shelf').innerText(), '-1.5 dB');
    await view().getByRole('button', { name: 'ALL' }).click();
    assert.equal(await view().getByTestId('readout-punch').innerText(), '+2.5 dB');
    assert.equal(await view().getByTestId('readout-warmth').innerText(), '20% Drive');
    assert.equal(await view().getByTestId('readout-air').innerText(), '+2.0 dB');
    assert.equal(await view().getByTestId('readout-vintage').innerText(), '0%');
    await view().getByRole('button', { name: 'Club', exact: true }).click();
    await view().getByTestId('readout-mono').getByText('● Active').waitFor();

    // Files through the input have no path of their own: uploaded, then queued.
    await view().getByTestId('enhancer-file-input').setInputFiles(sounds);
    await view().getByTestId('batch-queue').waitFor({ timeout: 30000 });
    const queued = await view().getByTestId('queue-entry').evaluateAll((els) => els.map((e) => e.dataset.path));
    assert.equal(queued.length, 3);
    const dropped = join(engine.home, 'Music/MPC/Dropped_Samples');
    assert.deepEqual(queued, ['kick_a.wav', 'kick_b.wav', 'hat.wav'].map((n) => join(dropped, n)));
    for (const p of queued) assert.ok(existsSync(p), p);
    await view().getByText('Analyzing acoustics...').waitFor({ state: 'detached', timeout: 30000 });
    await view().getByTestId('source-badge').getByText(/^Kick \(0\.50s\)$/).waitFor();

    // One render per slider move.
    await page.waitForFunction(() => !document.body.innerText.includes('Rendering...'), null, { timeout: 30000 });
    const before = renders.length;
    await view().getByLabel('Sub-Rumble High-Pass Filter').fill('44');
    await page.waitForFunction(() => !document.body.innerText.includes('Rendering...'), null, { timeout: 30000 });
    await page.waitForTimeout(300);
    assert.equal(renders.length, before + 1);
    assert.equal(renders.at(-1).params.highpass_freq, 44);
    assert.equal(renders.at(-1).params.vibe_name, 'Club');

    // The waveform of the render is drawn: envelope pixels that are not the background.
    await view().getByText('B: Enhanced DSP Waveform (Mud Cut + Limiter)').waitFor();
    await view().getByTestId('waveform-view').getByText(/^Peak: /).waitFor({ timeout: 30000 });
    const lit = await view()
      .getByTestId('waveform-canvas')
      .evaluate((c) => {
        const d = c.getContext('2d').getImageData(0, 0, c.width, c.height).data;
        let n = 0;
        for (let i = 0; i < d.length; i += 4) if (d[i] > 0x40 || d[i + 1] > 0x40) n++;
        return n;
      });
    assert.ok(lit > 500, `only ${lit} lit pixels`);

    // Enhance All into the engine's default folder.
    await view().getByRole('button', { name: '✨ Enhance All (3) Audio Files with Club' }).click();
    await view()
      .getByTestId('enhancer-status')
      .getByText('🎉 Batch Complete: Successfully polished 3 of 3 drum samples!')
      .waitFor({ timeout: 60000 });
    await view().getByText('Enhanced 3 files into MPC library!').waitFor();
    const out = join(engine.home, 'Music/MPC/Expansions/Enhanced_Samples');
    // No author or kit name was given: the names are the sounds' roles; the
    // previews the moves rendered were written nowhere near the sources.
    assert.deepEqual(readdirSync(out).filter((n) => !n.startsWith('.')).sort(), ['Hihat_01.wav', 'Kick_01.wav', 'Kick_02.wav']);
    // The drops are the engine's own files there, listed in its hidden list of outputs.
    assert.deepEqual(readdirSync(dropped).filter((n) => !n.startsWith('.')).sort(), ['hat.wav', 'kick_a.wav', 'kick_b.wav']);
    assert.ok(readdirSync(dropped).includes('.tessaloop-outputs'));
    await page.screenshot({ path: join(ARTEFACTS, 'enhancer.png'), fullPage: true });
    assert.deepEqual(pageErrors, []);

    // Again, with one queued file turned into text and another gone: the line
    // says 1 of 3 and names each file that was not written, with its reason.
    writeFileSync(queued[1], 'this is text, not audio');
    unlinkSync(queued[2]);
    await view().getByRole('button', { name: '✨ Enhance All (3) Audio Files with Club' }).click();
    await view()
      .getByTestId('enhancer-status')
      .getByText('⚠️ Batch Complete: polished 1 of 3 drum samples; 2 could not be written:')
      .waitFor({ timeout: 60000 });
    const lines = await view().getByTestId('enhancer-failures').getByRole('listitem').allInnerTexts();
    assert.equal(lines.length, 2);
    assert.match(lines[0], /^kick_b\.wav — Can't read kick_b\.wav/);
    assert.equal(lines[1], 'hat.wav — file not found');
    await view().getByText('Enhanced 1 files into MPC library!').waitFor();
    assert.deepEqual(pageErrors, []);
  });

  test('an AIFF is read as the library reads it: analysed, rendered and drawn', async () => {
    const aiff = join(work, 'snare_take.aiff');
    execFileSync('sox', ['-n', '-r', '44100', '-b', '16', aiff, 'synth', '0.3', 'noise', 'lowpass', '3000', 'fade', 'q', '0', '0.3', '0.25']);
    const aiffPage = await browser.context.newPage();
    const errors = [];
    aiffPage.on('pageerror', (e) => errors.push(e.message));
    const replies = [];
    aiffPage.on('response', async (r) => {
      const path = new URL(r.url()).pathname;
      if (path === '/api/enhancer/analyze' || path === '/api/enhancer/process') replies.push({ path, body: await r.json() });
    });
    try {
      // A start from nothing: the agreement and the first question again.
      await aiffPage.goto(UI);
      await aiffPage.evaluate(() => localStorage.clear());
      await aiffPage.reload();
      await agree(aiffPage);
      await aiffPage.getByRole('button', { name: 'Next: Continue to Pellucine' }).click();
      await aiffPage.getByRole('button', { name: 'Polish samples' }).first().click();
      const v = aiffPage.getByTestId('enhancer-view');
      await v.waitFor();
      await v.getByTestId('enhancer-file-input').setInputFiles([aiff]);
      await v.getByTestId('current-file').getByText('snare_take.aiff').waitFor({ timeout: 30000 });
      await v.getByTestId('current-file').getByText('44100 Hz · 16-bit · Mono').waitFor({ timeout: 30000 });
      await v.getByTestId('waveform-view').getByText(/^Peak: /).waitFor({ timeout: 30000 });
      const analysed = replies.find((r) => r.path === '/api/enhancer/analyze');
      assert.equal(analysed?.body.status, 'success', JSON.stringify(analysed?.body));
      assert.equal(analysed.body.metrics.sample_rate, 44100);
      const rendered = replies.find((r) => r.path === '/api/enhancer/process');
      assert.equal(rendered?.body.status, 'success', JSON.stringify(rendered?.body));
      assert.ok(!(await aiffPage.locator('body').innerText()).includes('not a WAV file'));
      assert.deepEqual(errors, []);
    } finally {
      await aiffPage.close();
    }
  });

  let polishedByTheEnhancer;

  test('with a kit made in the UI active, Polish All 16 Pads rewrites the pads and returns to the kit', async () => {
    kitPage = await browser.context.newPage();
    kitPage.on('pageerror', (e) => pageErrors.push(e.message));
    // A start from nothing: the agreement and the pad-layout question again.
    await kitPage.goto(UI);
    await kitPage.evaluate(() => localStorage.clear());
    await kitPage.reload();
    await agree(kitPage);
    await trapKitFromTheLibrary(kitPage, model.baseUrl);
    await kitPage.getByRole('button', { name: /Construct Kit/ }).click();
    await kitPage.getByTestId('kit-view').waitFor({ timeout: 60000 });
    const kit = await session();
    assert.equal(kit.selected_samples.length, 16);
    const sources = kitFiles(kit);
    // the pad files the kit was written with, numbered in pad order
    const before = trackFolder(kit);
    assert.equal(before.length, 16, before.map((f) => f.path).join('\n'));

    await kitPage.getByRole('button', { name: 'Polish samples' }).first().click();
    const banner = kitPage.getByTestId('kit-banner');
    await banner.getByText(`Active Kit Staged: ${KIT_NAME}`).waitFor();
    const polished = kitPage.waitForResponse((r) => new URL(r.url()).pathname === '/api/enhancer/polish-kit', { timeout: 60000 });
    await banner.getByRole('button', { name: 'Polish All 16 Pads' }).click();
    const reply = await polished;
    assert.equal(reply.status(), 200, await reply.text());
    assert.equal((await reply.json()).status, 'success');

    await kitPage.getByTestId('kit-view').waitFor({ timeout: 30000 });
    await kitPage.getByRole('status').getByText('✨ Received polished kit from Lustrebox! 16 pads updated.', { exact: false }).waitFor();
    assert.equal(await kitPage.getByTestId('kit-name').innerText(), KIT_NAME);
    const after = await session();
    assert.equal(after.output_dir, kit.output_dir);
    polishedByTheEnhancer = kitFiles(after);
    assertRewritten(before, polishedByTheEnhancer);
    assertFolderHoldsThePads(after, polishedByTheEnhancer);
    // the library's sounds are as they were
    sources.forEach((f) => assert.ok(readFileSync(f.path).equals(f.bytes), `${f.path} was changed`));
    await kitPage.screenshot({ path: join(ARTEFACTS, 'enhancer-polish-all-pads.png'), fullPage: true });
    assert.deepEqual(pageErrors, []);
  });

  test("the kit view's Polish Samples In-Place rewrites the pads with the chosen vibe", async () => {
    assert.ok(polishedByTheEnhancer, 'no kit was polished from the enhancer');
    const requests = [];
    kitPage.on('request', (r) => {
      if (new URL(r.url()).pathname === '/api/enhancer/polish-kit') requests.push(r.postDataJSON());
    });
    // the kit came back polished, so the card offers to polish it again
    await kitPage.getByRole('button', { name: 'Re-Polish In-Place', exact: true }).click();
    const dialog = kitPage.getByRole('dialog', { name: 'Polish Samples In-Place' });
    await dialog.waitFor();
    const kit = await session();
    await dialog.getByText(`Target: ${KIT_NAME} (16 sounds) • Output: ${kit.output_dir}`).waitFor();
    await dialog.getByLabel('Select Mastering Vibe Preset').selectOption('Boom Bap');
    await kitPage.screenshot({ path: join(ARTEFACTS, 'kit-view-polish-dialog.png') });
    await dialog.getByRole('button', { name: 'Polish 16 Sounds Now' }).click();

    await kitPage
      .getByRole('status')
      .getByText('✨ Kit Polished In-Place! All 16 pads enhanced with Boom Bap mastering. Program files saved for MPC Live 3.')
      .waitFor({ timeout: 60000 });
    await dialog.waitFor({ state: 'detached' });
    assert.equal(requests.length, 1);
    assert.equal(requests[0].vibe, 'Boom Bap');
    assert.equal(requests[0].kit_dir, kit.output_dir);
    const after = await session();
    assert.equal(after.is_polished, true);
    assert.equal(after.polished_vibe, 'Boom Bap');
    const files = kitFiles(after);
    assertRewritten(polishedByTheEnhancer, files);
    assertFolderHoldsThePads(after, files);
    await kitPage.screenshot({ path: join(ARTEFACTS, 'kit-view-polished-in-place.png'), fullPage: true });
    assert.deepEqual(pageErrors, []);
  });
});
