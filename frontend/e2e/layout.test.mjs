// Every view at 1280×800 and at the desktop window's default size (read from
// shell/shell.config.json), with the product header shown and hidden: no
// visible text is drawn over other text or under another element, and no
// label is cut off (a text box whose content is wider than the box while its
// overflow is hidden). Each view is kept as a screenshot in test-results/layout.
import { after, before, describe, test } from 'node:test';
import assert from 'node:assert/strict';
import { mkdirSync, mkdtempSync, readFileSync } from 'node:fs';
import { tmpdir } from 'node:os';
import { join } from 'node:path';
import { addToTheLibrary, KIT_VIEW, showStudioView, startFakeKitModel, trapKitFromTheLibrary } from './kitFakes.mjs';
import { writeSoundCollection } from './soundFixture.mjs';
import { layoutProblems } from './layoutProblems.mjs';
import { agree, engineBinary, FRONTEND, REPO, startStudio, tearDown, UI } from './harness.mjs';

const SHOTS = join(FRONTEND, 'test-results', 'layout');
const binary = engineBinary();
const windowSize = (() => {
  const config = JSON.parse(readFileSync(join(REPO, 'shell', 'shell.config.json'), 'utf8'));
  const w = config.app.windows[0];
  return { width: w.width, height: w.height };
})();
const SIZES = [
  { name: '1280x800', width: 1280, height: 800 },
  { name: `window-${windowSize.width}x${windowSize.height}`, ...windowSize },
];
const SIDEBAR = ['Make a kit', 'Sound library', 'Quick build', 'Polish samples', 'Inspect a sound', 'Kit formats', 'Package a collection'];

const KIT_NAME = 'Dusty Kicks And Snares';
let server;
let browser;
let engine;
let model;
let work;

before(async () => {
  if (!binary) return;
  mkdirSync(SHOTS, { recursive: true });
  const { enginePort, ...started } = await startStudio(binary);
  ({ server, browser, engine } = started);
  work = mkdtempSync(join(tmpdir(), 'tess-e2e-layout-'));
  writeSoundCollection(join(work, 'Library'));
  await addToTheLibrary(enginePort, join(work, 'Library'));
  model = await startFakeKitModel(KIT_NAME);
});

after(async () => {
  await tearDown({ fakes: [model], engine, browser, server, folder: work });
});

// The problems of the whole page, from its top to its end, one screen at a time.
async function pageProblems(page, scope = '') {
  const found = new Set();
  const height = await page.evaluate(() => document.documentElement.scrollHeight);
  const step = (await page.evaluate(() => window.innerHeight)) - 120;
  for (let y = 0; ; y += step) {
    await page.evaluate((top) => window.scrollTo(0, top), y);
    for (const p of await page.evaluate(layoutProblems, scope)) found.add(p);
    if (y + step >= height) break;
  }
  await page.evaluate(() => window.scrollTo(0, 0));
  return [...found];
}

async function openStudio(size) {
  const page = await browser.context.newPage();
  await page.setViewportSize({ width: size.width, height: size.height });
  await page.goto(UI);
  await agree(page);
  return page;
}

const showView = (page, entry) => showStudioView(page, entry, KIT_NAME);

// The button that brings the hidden header back.
const pill = (page) => page.locator('button[aria-label*="Header & Updates"], button[title*="Header & Updates"]');

const shotName = (size, header, what) => join(SHOTS, `${size.name}-${header}-${what.replace(/[^A-Za-z0-9]+/g, '-').toLowerCase()}.png`);

// One page through the cases below, in order: the first-start question, a
// kit made as a producer makes one (so the kit chip, the kit card and the
// kit's own view are on screen), every view with the header hidden and shown
// at each size, and the pad layout studio.
describe('every view', { skip: binary ? false : 'no engine binary (build the engine first)' }, () => {
  let page;
  const problems = [];
  const check = async (what, scope) => {
    for (const p of scope ? await page.evaluate(layoutProblems, scope) : await pageProblems(page)) problems.push(`${what}: ${p}`);
  };
  const resize = (size) => page.setViewportSize({ width: size.width, height: size.height });
  // Each case fails with what it found, and only with that.
  const found = () => {
    const now = problems.splice(0);
    assert.deepEqual(now, [], `\n${now.join('\n')}`);
  };

  before(async () => {
    if (binary) page = await openStudio(SIZES[0]);
  });
  after(async () => {
    await page?.close();
  });

  test('the first-start pad question', async () => {
    const setup = page.getByRole('dialog').filter({ hasText: 'Continue to Pellucine' });
    await setup.waitFor();
    for (const size of SIZES) {
      await resize(size);
      await page.screenshot({ path: shotName(size, 'header', 'pad-setup') });
      await check(`pad setup at ${size.name}`, '[role="dialog"]');
    }
    await resize(SIZES[0]);
    await trapKitFromTheLibrary(page, model.baseUrl);
    await page.getByRole('button', { name: /Construct Kit/ }).click();
    await page.getByTestId('kit-view').waitFor({ timeout: 60000 });
    found();
  });

  for (const header of ['no-header', 'header']) {
    for (const size of SIZES) {
      test(`every view at ${size.width}×${size.height} with the header ${header === 'header' ? 'shown' : 'hidden'} and a kit active`, async () => {
        if (header === 'no-header') {
          // The header slides away by itself; the pill that brings it back stays.
          await pill(page).waitFor({ timeout: 20000 });
        } else if (await pill(page).isVisible()) {
          await pill(page).click();
          await page.getByRole('banner', { name: /product header/ }).waitFor();
        }
        await resize(size);
        for (const entry of [...SIDEBAR, KIT_VIEW]) {
          await showView(page, entry);
          await page.screenshot({ path: shotName(size, header, entry), fullPage: true });
          await check(`${entry} at ${size.name} (${header})`);
        }
        found();
      });
    }
  }

  test('the pad layout studio', async () => {
    await showView(page, 'Make a kit');
    await page.getByRole('button', { name: 'Customize (64-Cell)' }).click();
    const studio = page.getByRole('dialog', { name: 'Pad Topography Preset Studio' });
    await studio.getByTestId('pad-card-1').waitFor();
    for (const size of SIZES) {
      await resize(size);
      await page.screenshot({ path: shotName(size, 'dialog', 'pad-studio') });
      await check(`pad studio at ${size.name}`, '[role="dialog"][aria-label="Pad Topography Preset Studio"]');
    }
    found();
  });
});

describe('the checks themselves', { skip: binary ? false : 'no engine binary (build the engine first)' }, () => {
  // A page made to fail: each fault must be found, and the clean parts not.
  test('find text drawn over text, text under a bar, and a cut-off label, and pass what is clean', async () => {
    const page = await browser.context.newPage();
    await page.setViewportSize({ width: 800, height: 600 });
    await page.setContent(`
      <body style="margin:0;font:16px sans-serif">
        <div id="a" style="position:absolute;top:10px;left:10px">Kit: Dusty Kicks</div>
        <div id="b" style="position:absolute;top:14px;left:40px">Workspace title</div>
        <p style="position:absolute;top:105px;left:120px;margin:0">Step chips</p>
        <div style="position:fixed;top:100px;left:0;width:300px;height:40px;background:#000;color:#fff">pill</div>
        <button style="position:absolute;top:200px;left:10px;width:40px;overflow:hidden;white-space:nowrap;text-overflow:ellipsis">Vocal chop</button>
        <p style="position:absolute;top:300px;left:10px;width:300px">Clean text that wraps at word breaks when it has to.</p>
        <span style="position:absolute;width:1px;height:1px;overflow:hidden;clip:rect(0 0 0 0)">screen reader words</span>
      </body>`);
    const found = await page.evaluate(layoutProblems, '');
    await page.close();
    assert.ok(found.some((p) => p.startsWith('overlap:') && p.includes('Dusty Kicks') && p.includes('Workspace title')), found.join('\n'));
    assert.ok(found.some((p) => p.startsWith('covered:') && p.includes('Step chips')), found.join('\n'));
    assert.ok(found.some((p) => p.startsWith('clipped:') && p.includes('Vocal chop')), found.join('\n'));
    assert.ok(!found.some((p) => p.includes('Clean text') || p.includes('screen reader')), found.join('\n'));
  });
});
