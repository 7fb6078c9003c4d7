// The quick build view in Chromium against the built UI and the real engine:
// a kit of a chosen style whose sixteen cards play, a pad replaced on a
// 64-zone kit, a WAV dropped on a pad, a loop chopped through the scripted
// file dialog, and the tuned 808 export; screenshots of each stage.
import { after, before, describe, test } from 'node:test';
import assert from 'node:assert/strict';
import { execFileSync } from 'node:child_process';
import { existsSync, mkdirSync, mkdtempSync, readFileSync, writeFileSync } from 'node:fs';
import { tmpdir } from 'node:os';
import { join } from 'node:path';
import { agree, ARTEFACTS, audioCounts, countAudio, REPO, startStudio, tearDown, UI, waitUntil } from './harness.mjs';
import { writeSoundCollection } from './soundFixture.mjs';

// The engine with the scripted file chooser, which the chopper's dialog needs.
const binary = [process.env.TESSALOOP_TEST_ENGINE_BIN, join(REPO, 'build/bin/tessaloop-test-engine')]
  .filter(Boolean)
  .find((p) => existsSync(p));
let server;
let browser;
let engine;
let page;
let work;
let dialogScript;
const pageErrors = [];

const view = () => page.getByTestId('quick-build');
const cards = () => view().getByTestId('quick-pad');
const starts = async () => (await audioCounts(page)).starts;

async function api(path, body) {
  const r = await fetch(`http://127.0.0.1:${engine.port}${path}`, {
    method: 'POST',
    headers: { 'Content-Type': 'application/json' },
    body: JSON.stringify(body),
  });
  return r.json();
}

before(async () => {
  if (!binary) return;
  mkdirSync(ARTEFACTS, { recursive: true });
  work = mkdtempSync(join(tmpdir(), 'tess-e2e-quick-'));
  writeSoundCollection(join(work, 'Library'));
  // A click train for the chopper: a 10 ms burst every 125 ms over two seconds.
  execFileSync('sox', ['-n', '-r', '44100', '-b', '16', join(work, 'break.wav'), 'synth', '0.01', 'whitenoise', 'pad', '0', '0.115', 'repeat', '15']);
  execFileSync('sox', ['-n', '-r', '44100', '-b', '16', join(work, 'dropped_clap.wav'), 'synth', '0.3', 'pinknoise', 'fade', '0', '0', '0.2']);
  dialogScript = join(work, 'dialogs.json');
  writeFileSync(dialogScript, '[]');
  // Nothing listens on port 9: the image probe answers at once.
  ({ server, browser, engine } = await startStudio(binary, {
    TESSALOOP_DIALOG_SCRIPT: dialogScript,
    SD_WEBUI_URL: 'http://127.0.0.1:9',
    COMFYUI_URL: 'http://127.0.0.1:9',
    LOCAL_IMAGE_API_URL: 'http://127.0.0.1:9',
  }));
  const added = await api('/api/library/add-path', { path: join(work, 'Library') });
  assert.equal(added.status, 'ok', JSON.stringify(added));
});

after(async () => {
  await tearDown({ pages: [page], engine, browser, server, folder: work });
});

describe('the quick build view', { skip: binary ? false : 'the engine binary is not built' }, () => {
  test('a chosen style builds a kit whose sixteen cards play', async () => {
    page = await browser.context.newPage();
    page.on('pageerror', (e) => pageErrors.push(e.message));
    await countAudio(page);
    await page.goto(UI);
    await agree(page);
    await page.getByRole('button', { name: 'Next: Continue to Pellucine' }).click();
    await page.getByRole('button', { name: /Quick build/ }).first().click();
    await view().getByText('Pick a feel. Build a kit.').waitFor();
    await view().getByText('8 styles').waitFor();
    // The first genre and its first kick are chosen once the list arrives.
    assert.equal(await view().locator('[data-genre="afrobeat"]').getAttribute('aria-pressed'), 'true');
    assert.equal(await view().locator('[data-kick="punchy_afropop"]').getAttribute('aria-pressed'), 'true');

    await view().locator('[data-genre="trap"]').click();
    await view().locator('[data-kick="tight_puncher"]').click();
    await page.screenshot({ path: join(ARTEFACTS, 'quick-build-style.png'), fullPage: true });
    await view().getByRole('button', { name: 'Build my kit ➔' }).click();
    await view().getByText(/Kit Created & Polished: TRAP_Short_Punchy_Puncher/).waitFor({ timeout: 60000 });
    assert.equal(await cards().count(), 16);
    for (let i = 0; i < 16; i++) {
      const before = await starts();
      await cards().nth(i).click();
      await page.waitForFunction((n) => window.__audioStats.starts > n, before, { timeout: 10000 });
    }
    assert.equal(await cards().first().getAttribute('data-family'), 'kick');
    // The kit-format panel offers the sixteen pads, and the last pad played
    // shows its waveform.
    const formats = view().getByRole('region', { name: 'Export kit to chosen format' });
    await formats.getByText(/· 16 sounds$/).waitFor();
    await view().getByText(/^Pad 16: /).waitFor();
    await page.screenshot({ path: join(ARTEFACTS, 'quick-build-pads.png'), fullPage: true });
  });

  test('a WAV dropped on a pad is polished onto it and written to the kit', async () => {
    const bytes = readFileSync(join(work, 'dropped_clap.wav')).toString('base64');
    await cards().nth(2).evaluate((card, b64) => {
      const raw = Uint8Array.from(atob(b64), (c) => c.charCodeAt(0));
      const dt = new DataTransfer();
      dt.items.add(new File([raw], 'dropped_clap.wav', { type: 'audio/wav' }));
      card.dispatchEvent(new DragEvent('dragover', { dataTransfer: dt, bubbles: true, cancelable: true }));
      card.dispatchEvent(new DragEvent('drop', { dataTransfer: dt, bubbles: true, cancelable: true }));
    }, bytes);
    await cards().nth(2).getByText('Dropped & Polished • Modern Trap / Drill DSP').waitFor({ timeout: 30000 });
    assert.match(await cards().nth(2).textContent(), /dropped_clap/);
    // The kit sync rewrote the pad file in the kit folder from the dropped sound.
    const kitDir = join(engine.home, 'Music', 'MPC', 'Expansions', 'TRAP_Short_Punchy_Puncher');
    await waitUntil(
      () => execFileSync('find', [kitDir, '-name', '*dropped_clap*'], { encoding: 'utf8' }).trim() !== '',
      'a pad file of the dropped sound in the kit folder',
    );
  });

  test('the 808 pad exports a tuned keygroup', async () => {
    await cards().nth(3).click();
    const panel = view().getByLabel('Tuned 808');
    await panel.getByRole('button', { name: 'Export as Tuned 808 Keygroup' }).click();
    // The line names the one program the keygroup folder holds, and it is there.
    await panel.getByText(/^Tuned 808 Keygroup program created \(.+_Tuned808\.xpm\) at /).waitFor({ timeout: 30000 });
    const text = await panel.getByRole('status').textContent();
    const [, program, folder] = text.match(/^Tuned 808 Keygroup program created \((.+?\.xpm)\) at (.*)$/);
    assert.ok(folder.endsWith('_Tuned808_Keygroup'), folder);
    assert.ok(existsSync(join(folder, 'Expansion.xml')));
    assert.ok(existsSync(join(folder, program)), program);
    await page.screenshot({ path: join(ARTEFACTS, 'quick-build-808.png'), fullPage: true });
  });

  test('a regenerated pad on a 64-zone kit marks its zones as matched replacements', async () => {
    await view().getByRole('button', { name: 'Re-roll Kit' }).click();
    await view().getByRole('button', { name: '64 Zones (4 / Pad)' }).click();
    await view().getByRole('button', { name: 'Build my kit ➔' }).click();
    await view().getByText(/64 samples chosen by rule/).waitFor({ timeout: 60000 });
    assert.equal(await cards().count(), 16);
    await view().getByText('Mode: 64-Zone 4-Quadrant Mode').waitFor();
    await cards().nth(4).getByRole('button', { name: 'Regenerate pad 5' }).click();
    const message = view().getByTestId('pad-message');
    await Promise.race([
      cards().nth(4).getByText('Matched replacement').waitFor({ timeout: 60000 }),
      message.waitFor({ timeout: 60000 }).then(async () => assert.fail(`replacement refused: ${await message.textContent()}`)),
    ]);
    await page.screenshot({ path: join(ARTEFACTS, 'quick-build-64-replaced.png'), fullPage: true });
  });

  test('a loop chosen in the file dialog is chopped into sixteen pads', async () => {
    writeFileSync(dialogScript, JSON.stringify([{ paths: [join(work, 'break.wav')] }]));
    await view().getByRole('button', { name: 'Re-roll Kit' }).click();
    await view().getByRole('button', { name: 'Chop a Breakbeat Loop (or Drop Here)' }).click();
    await view().getByText(/Kit Created & Polished: TRAP_BreakChops/).waitFor({ timeout: 60000 });
    assert.equal(await cards().count(), 16);
    // Each pad is labelled by the hit it measures, not by its place (the first
    // place is the kick's): the click train's bursts are white noise, which
    // measures as a noisy hit, a hat or a snare.
    assert.match(await cards().first().textContent(), /(Hihat|Snare).*TRAP_BreakChops_Chop_01.*Slice 1 • Attack Punch • Mud Notch/);
    assert.ok(existsSync(join(engine.home, 'Music', 'MPC', 'Expansions', 'TRAP_BreakChops', 'TRAP_BreakChops.xtd')));
    await page.screenshot({ path: join(ARTEFACTS, 'quick-build-chopped.png'), fullPage: true });
    assert.deepEqual(pageErrors, []);
  });
});
