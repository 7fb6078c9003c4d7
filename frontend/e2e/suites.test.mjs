// What the producer reads of the app's parts, in Chromium against the built UI
// and the real engine: each sibling suite's name stands with its short line
// saying what it is, and the polish of a boom bap kit starts on the vibe that
// suits the style ("Gritty Hip-Hop": the engine's vibes have no "Boom Bap").
import { after, before, describe, test } from 'node:test';
import assert from 'node:assert/strict';
import { join } from 'node:path';
import { agree, ARTEFACTS, engineBinary, tearDown, UI } from './harness.mjs';
import { startKitStudio, trapKitFromTheLibrary } from './kitFakes.mjs';

const binary = engineBinary();
let server;
let browser;
let engine;
let model;
let page;
let work;
const pageErrors = [];

before(async () => {
  if (!binary) return;
  ({ server, browser, engine, work, model } = await startKitStudio(binary, 'suites', 'Dusty Suite Kit'));
  page = await browser.context.newPage();
  page.on('pageerror', (e) => pageErrors.push(e.message));
});

after(async () => {
  await tearDown({ pages: [page], fakes: [model], engine, browser, server, folder: work });
});

const sidebar = (name) => page.getByRole('navigation', { name: 'Studio' }).getByRole('button', { name });

describe('the names of the parts', { skip: binary ? false : 'the engine binary is not built' }, () => {
  test('each sibling suite is named with its line saying what it is', async () => {
    await page.goto(UI);
    await agree(page);
    // the first start asks for a pad layout; its way on names the kit builder
    const next = page.getByRole('button', { name: 'Next: Continue to Pellucine' });
    await next.waitFor();
    await page.getByText("Pellucine is this app's kit builder.", { exact: true }).waitFor();
    await next.click();

    await sidebar('Polish samples').click();
    const names = page.getByTestId('enhancer-view').getByTestId('suite-names');
    await names.waitFor();
    assert.match(await names.innerText(), /^Lustrebox is this app's sample polisher\. Pellucine is its kit builder and Cratewright its pack builder/);

    await sidebar('Package a collection').click();
    const builder = page.getByTestId('pack-builder').getByTestId('suite-names');
    await builder.waitFor();
    assert.equal((await builder.innerText()).trim(), "Cratewright is this app's pack builder; Pellucine is its kit builder.");
    await page.screenshot({ path: join(ARTEFACTS, 'suite-names.png') });
    assert.deepEqual(pageErrors, []);
  });

  test('a boom bap kit opens its polish on "Gritty Hip-Hop"', async () => {
    await sidebar('Make a kit').click();
    await trapKitFromTheLibrary(page, model.baseUrl, { setupDialog: false, style: 'Boom bap' });
    await page.getByRole('button', { name: /Construct Kit/ }).click();
    await page.getByTestId('kit-view').waitFor({ timeout: 60000 });
    await page.getByRole('button', { name: 'Polish samples' }).first().click();
    await page.getByTestId('kit-banner').getByText('Active Kit Staged: Dusty Suite Kit').waitFor();
    const chosen = page.getByRole('button', { name: 'Gritty Hip-Hop', exact: true });
    await page.locator('button[aria-pressed="true"]', { hasText: 'Gritty Hip-Hop' }).waitFor();
    assert.equal(await chosen.getAttribute('aria-pressed'), 'true');
    assert.equal(await page.getByRole('button', { name: 'Modern Trap', exact: true }).getAttribute('aria-pressed'), 'false');
    // the polish of all pads asks for that vibe
    const polish = page.waitForRequest((r) => new URL(r.url()).pathname === '/api/enhancer/polish-kit');
    await page.getByTestId('kit-banner').getByRole('button', { name: 'Polish All 16 Pads' }).click();
    assert.equal((await polish).postDataJSON().vibe, 'Gritty Hip-Hop');
    await page.screenshot({ path: join(ARTEFACTS, 'polish-boom-bap-vibe.png') });
    assert.deepEqual(pageErrors, []);
  });
});
