// "Polish samples" in Chromium against the built UI and the real engine:
// files chosen through the file input are uploaded and queued, the controls
// open at the Modern Trap preset and "Club" turns the mono guard on, a slider
// move sends one render, the waveform is drawn, and "Enhance All" writes its
// files into the enhanced-samples folder.
import { after, before, describe, test } from 'node:test';
import assert from 'node:assert/strict';
import { execFileSync } from 'node:child_process';
import { existsSync, mkdirSync, mkdtempSync, readdirSync, rmSync } from 'node:fs';
import { tmpdir } from 'node:os';
import { join } from 'node:path';
import { agree, ARTEFACTS, buildUi, engineBinary, freePort, launchBrowser, serveStatic, startEngine, UI_PORT } from './harness.mjs';

const UI = `http://127.0.0.1:${UI_PORT}/`;
const binary = engineBinary();
let server;
let browser;
let engine;
let page;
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

const view = () => page.getByTestId('enhancer-view');

describe('polish samples', { skip: binary ? false : 'the engine binary is not built' }, () => {
  test('upload, controls, one render a move, the waveform and Enhance All', async () => {
    page = await browser.context.newPage();
    page.on('pageerror', (e) => pageErrors.push(e.message));
    const renders = [];
    page.on('request', (r) => {
      if (r.url().endsWith('/api/enhancer/process')) renders.push(r.postDataJSON());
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
      .getByText('🎉 Batch Complete: Successfully polished 3 drum samples!')
      .waitFor({ timeout: 60000 });
    await view().getByText('Enhanced 3 files into MPC library!').waitFor();
    const out = join(engine.home, 'Music/MPC/Expansions/Enhanced_Samples');
    assert.deepEqual(readdirSync(out).sort(), [
      'MARROWIND_TrapKit_Hihat_01.wav',
      'MARROWIND_TrapKit_Kick_01.wav',
      'MARROWIND_TrapKit_Kick_02.wav',
    ]);
    await page.screenshot({ path: join(ARTEFACTS, 'enhancer.png'), fullPage: true });
    assert.deepEqual(pageErrors, []);
  });
});
