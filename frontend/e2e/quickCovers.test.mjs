// Quick build steps 3 and 4 in Chromium against the built UI, the real engine
// and the fake image server playing a Stable Diffusion WebUI: both cover
// buttons, the producer's pictures through the scripted file dialog and the
// crop picker (pixels of the written cover checked), a picture given to the
// page's file input, and installs to the desktop folder, a scripted folder and
// a missing drive.
import { after, before, describe, test } from 'node:test';
import assert from 'node:assert/strict';
import { execFileSync } from 'node:child_process';
import { existsSync, mkdirSync, mkdtempSync, rmSync, writeFileSync } from 'node:fs';
import { tmpdir } from 'node:os';
import { join } from 'node:path';
import { agree, ARTEFACTS, REPO, startFakeImageServer, startStudio, UI } from './harness.mjs';
import { writeSoundCollection } from './soundFixture.mjs';

const binary = [process.env.TESSALOOP_TEST_ENGINE_BIN, join(REPO, 'build/bin/tessaloop-test-engine')]
  .filter(Boolean)
  .find((p) => existsSync(p));
const KIT = 'TRAP_Short_Punchy_Puncher';
let server;
let browser;
let engine;
let fake;
let page;
let work;
let dialogScript;
const pageErrors = [];

const view = () => page.getByTestId('quick-build');
const status = () => view().getByRole('status').first();
const kitDir = () => join(engine.home, 'Music', 'MPC', 'Expansions', KIT);
const cover = () => join(kitDir(), `com.tessaloop.ai.${KIT.toLowerCase().replace(/[^a-z0-9]/g, '')}.jpg`);
const convert = (args) => execFileSync('/usr/bin/convert', args, { encoding: 'utf8' });
// "r g b" of a cover pixel.
const pixel = (file, x, y) =>
  convert([file, '-format', `%[fx:int(255*p{${x},${y}}.r)] %[fx:int(255*p{${x},${y}}.g)] %[fx:int(255*p{${x},${y}}.b)]`, 'info:']);
const identify = (file) => execFileSync('identify', ['-format', '%w %h %m %Q', file], { encoding: 'utf8' });


async function choosePicture(path) {
  writeFileSync(dialogScript, JSON.stringify([{ paths: [path] }]));
  await view().getByRole('button', { name: 'Choose Image...' }).click();
}

before(async () => {
  if (!binary) return;
  mkdirSync(ARTEFACTS, { recursive: true });
  work = mkdtempSync(join(tmpdir(), 'tess-e2e-covers-'));
  writeSoundCollection(join(work, 'Library'));
  // Red on the left 400 columns, blue on the right 600: any square but the
  // right one shows red.
  convert(['-size', '400x600', 'xc:red', '-size', '600x600', 'xc:blue', '+append', join(work, 'wide.png')]);
  convert(['-size', '1000x1001', 'xc:lime', join(work, 'square.png')]);
  convert(['-size', '300x300', 'xc:yellow', join(work, 'upload.png')]);
  convert(['-size', '512x512', 'xc:magenta', join(work, 'sd.png')]);
  dialogScript = join(work, 'dialogs.json');
  writeFileSync(dialogScript, '[]');
  fake = await startFakeImageServer({
    '/sd/sdapi/v1/sd-models': { json: [{ title: 'dream.safetensors' }] },
    '/sd/sdapi/v1/options': { json: { sd_model_checkpoint: 'dream.safetensors' } },
    '/sd/sdapi/v1/txt2img': { json: { images: [`@b64:${join(work, 'sd.png')}`] } },
  }, work);
  ({ server, browser, engine } = await startStudio(binary, {
    TESSALOOP_DIALOG_SCRIPT: dialogScript,
    SD_WEBUI_URL: `http://127.0.0.1:${fake.port}/sd`,
    COMFYUI_URL: 'http://127.0.0.1:9',
    LOCAL_IMAGE_API_URL: 'http://127.0.0.1:9',
  }));
  const r = await fetch(`http://127.0.0.1:${engine.port}/api/library/add-path`, {
    method: 'POST',
    headers: { 'Content-Type': 'application/json' },
    body: JSON.stringify({ path: join(work, 'Library') }),
  });
  assert.equal((await r.json()).status, 'ok');
});

after(async () => {
  await page?.close().catch(() => undefined);
  await engine?.stop();
  await fake?.stop();
  await browser?.close();
  await new Promise((r) => (server ? server.close(r) : r()));
  if (work) rmSync(work, { recursive: true, force: true });
});

describe('quick build covers and export', { skip: binary ? false : 'the engine binary is not built' }, () => {
  test('the local server and the built-in generator both make the cover', async () => {
    page = await browser.context.newPage();
    page.on('pageerror', (e) => pageErrors.push(e.message));
    await page.goto(UI);
    await agree(page);
    await page.getByRole('button', { name: 'Next: Continue to Pellucine' }).click();
    await page.getByRole('button', { name: /Quick build/ }).first().click();
    await view().getByText('8 styles').waitFor();
    await view().locator('[data-genre="trap"]').click();
    await view().locator('[data-kick="tight_puncher"]').click();
    await view().getByRole('button', { name: 'Build my kit ➔' }).click();
    await view().getByText(`Kit Created & Polished: ${KIT}`, { exact: false }).waitFor({ timeout: 60000 });
    await view().getByRole('button', { name: '03 Artwork' }).click();
    await view().getByText('ONLINE', { exact: true }).waitFor();
    // The caption gives the size the browser decoded from the kit's own cover.
    await view().getByText('1000 × 1000 Pixel JPEG Cover', { exact: true }).waitFor();
    assert.equal(identify(cover()), '1000 1000 JPEG 75');

    await view().getByRole('button', { name: 'Generate Local AI' }).click();
    await view().getByText('Artwork updated successfully using Local AI!').waitFor({ timeout: 30000 });
    assert.equal(identify(cover()), '1000 1000 JPEG 75');
    assert.match(pixel(cover(), 500, 500), /^2[45]\d 0 2[45]\d$/); // magenta
    await view().getByRole('button', { name: 'Procedural Cover' }).click();
    await view().getByText('Artwork updated successfully using Procedural Graphic Engine!').waitFor({ timeout: 30000 });
    assert.equal(identify(cover()), '1000 1000 JPEG 75');
    await page.screenshot({ path: join(ARTEFACTS, 'quick-covers-generated.png'), fullPage: true });
  });

  test('a wide picture is cut where the producer clicks; a cancel keeps the cover', async () => {
    await choosePicture(join(work, 'wide.png'));
    const picker = page.getByRole('dialog', { name: 'Choose the square for your cover' });
    await picker.waitFor();
    const slider = picker.getByRole('slider', { name: 'Crop position' });
    assert.equal(await slider.getAttribute('aria-valuetext'), 'Square at 200, 0, 600 pixels');
    const box = await slider.boundingBox();
    const p = box.width / 1000;
    await page.mouse.click(box.x + 950 * p, box.y + 300 * p);
    assert.equal(await slider.getAttribute('aria-valuetext'), 'Square at 400, 0, 600 pixels');
    await page.screenshot({ path: join(ARTEFACTS, 'quick-covers-picker.png'), fullPage: true });
    await picker.getByRole('button', { name: 'Use this crop' }).click();
    await view().getByText("Cover set from 'wide.png'").waitFor({ timeout: 30000 });
    for (const [x, y] of [[5, 500], [500, 500], [995, 5]]) assert.match(pixel(cover(), x, y), /^0 0 2[45]\d$/, `${x},${y}`);

    const before = convert([cover(), '-format', '%#', 'info:']);
    await choosePicture(join(work, 'square.png'));
    await view().getByText("Cover set from 'square.png'").waitFor({ timeout: 30000 });
    assert.equal(await page.getByRole('dialog', { name: 'Choose the square for your cover' }).count(), 0);
    assert.notEqual(convert([cover(), '-format', '%#', 'info:']), before);

    const kept = convert([cover(), '-format', '%#', 'info:']);
    await choosePicture(join(work, 'wide.png'));
    await picker.waitFor();
    await picker.getByRole('button', { name: 'Cancel' }).click();
    await view().getByText('Cover unchanged.').waitFor();
    assert.equal(convert([cover(), '-format', '%#', 'info:']), kept);
  });

  test('a picture given to the page is uploaded and becomes the cover', async () => {
    await view().getByTestId('cover-file-input').setInputFiles(join(work, 'upload.png'));
    await view().getByText("Cover set from 'upload.png'").waitFor({ timeout: 30000 });
    assert.match(pixel(cover(), 500, 500), /^2[45]\d 2[45]\d 0$/); // yellow
  });

  test('the kit installs to the desktop folder and a chosen one, and a missing drive says so', async () => {
    await view().getByRole('button', { name: 'Proceed to Load onto MPC (Full Round Trip) ➔' }).click();
    const confirm = page.getByRole('alertdialog');
    await view().getByRole('button', { name: 'Install & Open in MPC 3' }).click();
    await confirm.getByRole('button', { name: 'I understand, transfer kit' }).click();
    await view().locator('[data-result="success"]').waitFor({ timeout: 30000 });
    const desktop = join(engine.home, 'Music', 'MPC Expansions', KIT, 'Expansion.xml');
    execFileSync('xmllint', ['--noout', desktop]);
    // The card names the folder the kit went to and promises no more than the
    // engine does: it starts MPC 3 where installed, it cannot show the kit.
    const card = await view().locator('[data-target="mpc3_desktop"]').innerText();
    assert.ok(card.includes(join(engine.home, 'Music', 'MPC Expansions')), card);
    assert.doesNotMatch(card, /automatically reveals/);

    const dest = join(work, 'Backup');
    mkdirSync(dest);
    writeFileSync(dialogScript, JSON.stringify([{ paths: [dest] }]));
    await view().getByRole('button', { name: 'Choose Custom Folder' }).click();
    await confirm.getByRole('button', { name: 'I understand, transfer kit' }).click();
    await view().getByText(/^Exported '/).waitFor({ timeout: 30000 });
    const copied = execFileSync('find', [dest, '-name', 'Expansion.xml'], { encoding: 'utf8' }).trim();
    assert.ok(copied, 'no Expansion.xml in the chosen folder');
    execFileSync('xmllint', ['--noout', copied]);

    await view().getByRole('button', { name: 'Export to MPC Hardware' }).click();
    await confirm.getByRole('checkbox').check();
    await confirm.getByRole('button', { name: 'Proceed with transfer' }).click();
    await view().locator('[data-result="error"]').getByText(/No external MPC hardware USB drive or SD card detected/).waitFor({ timeout: 30000 });
    await page.screenshot({ path: join(ARTEFACTS, 'quick-covers-export.png'), fullPage: true });
    assert.deepEqual(pageErrors, []);
  });
});
