// The generate view in Chromium against the built UI and the real engine,
// with the rule-based selection (the language model is unreachable): a large
// folder sorted 808s first still gives a kit with a kick, a snare and a hat,
// and its name from the long direction fits; a new direction from the start
// view is kept while that kit is stored, and the kit stays one click away.
import { after, before, describe, test } from 'node:test';
import assert from 'node:assert/strict';
import { mkdirSync, mkdtempSync } from 'node:fs';
import { tmpdir } from 'node:os';
import { join } from 'node:path';
import { agree, ARTEFACTS, engineBinary, startStudio, tearDown, UI } from './harness.mjs';
import { write808sFirst } from './soundFixture.mjs';

const SESSION_KEY = 'mpc_active_kit_session';
const binary = engineBinary();
let server;
let browser;
let engine;
let page;
let work;
let generateBodies = [];

const shot = (name) => page.screenshot({ path: join(ARTEFACTS, `${name}.png`), fullPage: true });
const session = () => page.evaluate((key) => JSON.parse(sessionStorage.getItem(key) ?? 'null'), SESSION_KEY);

before(async () => {
  mkdirSync(ARTEFACTS, { recursive: true });
  work = mkdtempSync(join(tmpdir(), 'tess-e2e-generate-'));
  write808sFirst(join(work, 'Sorted'));
  ({ server, browser, engine } = await startStudio(binary));
});

after(async () => {
  await tearDown({ pages: [page], engine, browser, server, folder: work });
});

describe('the generate view', { skip: binary ? false : 'the engine binary is not built' }, () => {
  test('a 300-file folder sorted 808s first gives a kit with a kick, a snare and a hat', async () => {
    page = await browser.context.newPage();
    await page.addInitScript(() => localStorage.setItem('mpc_pad_topography_onboarded_v1', 'true'));
    page.on('request', (r) => {
      if (new URL(r.url()).pathname === '/api/generate') generateBodies.push(JSON.parse(r.postData() ?? '{}'));
    });
    await page.goto(UI);
    await agree(page);
    // nothing answers here, so the engine chooses by its own rules
    await page.getByRole('switch', { name: 'Studio settings' }).click();
    await page.getByLabel('Local LLM API Base URL').fill('http://127.0.0.1:9/v1');
    await page.getByRole('switch', { name: 'Studio settings' }).click();

    await page.getByRole('button', { name: 'Find my drums (Match My Pads)' }).click();
    await page.getByLabel('Folder path', { exact: true }).fill(join(work, 'Sorted'));
    await page.getByRole('button', { name: 'Add', exact: true }).click();
    await page.getByRole('button', { name: 'Scan Folder & Continue' }).click();
    const summary = page.getByTestId('scan-summary');
    await summary.getByText('Scan Summary').waitFor({ timeout: 60000 });
    assert.match(await summary.innerText(), /Unique Samples\s+300/);
    await page.getByRole('button', { name: /Construct Kit/ }).click();
    await page.getByTestId('kit-view').waitFor({ timeout: 60000 });

    const [sent] = generateBodies;
    assert.equal(sent.pre_scanned_samples.length, 200);
    const sentKinds = new Set(sent.pre_scanned_samples.map((s) => s.category_heuristic));
    for (const kind of ['Kick', 'Snare', 'Hihat']) assert.ok(sentKinds.has(kind), `${kind} among ${[...sentKinds]}`);
    const kit = await session();
    const kinds = kit.selected_samples.map((s) => s.category_heuristic);
    for (const kind of ['Kick', 'Snare', 'Hihat']) assert.ok(kinds.includes(kind), `${kind} in ${kinds}`);

    // the rule-based name is a few of the direction's own words and what the kit holds, short enough for a folder
    const name = kit.kit_name;
    assert.ok(name.length > 0 && name.length <= 60, name);
    assert.doesNotMatch(name, /DSP Matched|Help me choose/, name);
    const [style] = name.split(' - ');
    assert.ok(style.length > 0 && style.length <= 40, name);
    for (const word of style.split(' ')) assert.ok(sent.vibe.toLowerCase().includes(word.toLowerCase()), `${word} of ${name}`);
    assert.equal(await page.getByTestId('kit-name').innerText(), name);
    await shot('generate-808s-first-kit');
  });

  test('a new direction from the start view is shown in the generate view while a kit is stored', async () => {
    assert.ok(page, 'no kit was generated');
    const stored = await session();
    await page.getByRole('button', { name: 'Back to your direction' }).click();
    await page.getByRole('button', { name: /Help me choose/ }).click();
    await page.getByRole('button', { name: 'House', exact: true }).click();
    await page.getByPlaceholder(/A warm bassline/).fill('rainy night bus');
    await page.getByRole('button', { name: 'Find my drums (Match My Pads)' }).click();

    const direction = page.getByLabel(/Your kit direction/);
    await direction.waitFor();
    assert.match(await direction.inputValue(), /^Help me choose drums that work together: House\. .* My direction: rainy night bus\n/);
    await page.getByText(`Active Kit Ready: ${stored.kit_name}`).waitFor();
    assert.equal(await page.getByTestId('kit-view').count(), 0);
    assert.deepEqual((await session()).selected_samples, stored.selected_samples);
    await shot('generate-new-direction');

    // the stored kit is one click away from the start view
    await page.getByRole('button', { name: 'Back to your direction' }).click();
    await page.getByRole('button', { name: 'Return to Active Kit →' }).click();
    await page.getByTestId('kit-view').waitFor();
    assert.equal(await page.getByTestId('kit-name').innerText(), stored.kit_name);
  });
});
