// The product header covers what scrolls under it. Every view, with a kit
// active and the header shown, is scrolled down its length; at each stop the
// header's strip is shot twice, once as it is and once with every text of the
// page outside the header made transparent. Any page text drawn over or
// through the header makes the two shots differ.
import { after, before, describe, test } from 'node:test';
import assert from 'node:assert/strict';
import { mkdirSync, writeFileSync } from 'node:fs';
import { join } from 'node:path';
import { KIT_VIEW, pageWithKit, showStudioView, startKitStudio } from './kitFakes.mjs';
import { engineBinary, FRONTEND, tearDown } from './harness.mjs';

const SHOTS = join(FRONTEND, 'test-results', 'header');
const binary = engineBinary();
const SIZES = [
  { width: 1280, height: 850 },
  { width: 1024, height: 700 },
];
const SIDEBAR = ['Make a kit', 'Sound library', 'Quick build', 'Polish samples', 'Inspect a sound', 'Kit formats', 'Package a collection'];
const KIT_NAME = 'Dusty Kicks And Snares';
const HEADER = 'header.studio-masthead';
// Everything but the header loses its text; the header keeps its own.
const HIDE_PAGE_TEXT = `
  [data-text-hidden] {
    color: transparent !important;
    -webkit-text-fill-color: transparent !important;
    text-shadow: none !important;
    caret-color: transparent !important;
  }`;
const markPageText = ({ header, on }) => {
  const keep = document.querySelector(header);
  for (const el of document.querySelectorAll('body *')) {
    if (!on) el.removeAttribute('data-text-hidden');
    // The header's ancestors are left alone: the text fill colour is
    // inherited, and would take the header's own text with it.
    else if (!keep?.contains(el) && !el.contains(keep)) el.setAttribute('data-text-hidden', '');
  }
};
// Nothing moves between the two shots.
const FREEZE = `*, *::before, *::after { transition: none !important; animation: none !important; }`;

let studio;

before(async () => {
  if (!binary) return;
  mkdirSync(SHOTS, { recursive: true });
  studio = await startKitStudio(binary, 'header', KIT_NAME);
});

after(async () => {
  if (!studio) return;
  const { model, engine, browser, server, work } = studio;
  await tearDown({ fakes: [model], engine, browser, server, folder: work });
});

const showView = (page, entry) => showStudioView(page, entry, KIT_NAME);

// The header's strip shot as it is and with the page's text taken away, at
// stops down the whole page; returns the stops where the two differ.
async function textThroughHeader(page, label) {
  const header = page.locator(HEADER);
  const seen = [];
  const height = await page.evaluate(() => document.documentElement.scrollHeight);
  const inner = await page.evaluate(() => window.innerHeight);
  const stops = [];
  for (let y = 0; y <= height - inner; y += 90) stops.push(y);
  if (height > inner) stops.push(height - inner);
  const freeze = await page.addStyleTag({ content: `${FREEZE}\n${HIDE_PAGE_TEXT}` });
  for (const y of stops) {
    await page.evaluate((top) => window.scrollTo(0, top), y);
    const box = await header.boundingBox();
    assert.ok(box && box.y <= 0.5, `${label}: the header is not at the top when scrolled to ${y} (${JSON.stringify(box)})`);
    const clip = { x: 0, y: 0, width: box.width, height: box.height };
    const plain = await page.screenshot({ clip });
    await page.evaluate(markPageText, { header: HEADER, on: true });
    const bare = await page.screenshot({ clip });
    await page.evaluate(markPageText, { header: HEADER, on: false });
    if (!plain.equals(bare)) {
      const name = `${label}-${y}`.replace(/[^A-Za-z0-9]+/g, '-').toLowerCase();
      writeFileSync(join(SHOTS, `${name}-plain.png`), plain);
      writeFileSync(join(SHOTS, `${name}-bare.png`), bare);
      seen.push(`${label} scrolled to ${y}`);
    }
  }
  await freeze.evaluate((el) => el.remove());
  await page.evaluate(() => window.scrollTo(0, 0));
  return seen;
}

describe('the product header', { skip: binary ? false : 'no engine binary (build the engine first)' }, () => {
  let page;
  before(async () => {
    if (!binary) return;
    page = await pageWithKit(studio, SIZES[0]);
  });
  after(async () => {
    await page?.close();
  });

  test('shows no page text through it in any view, scrolled, at 1280×850 and 1024×700', async () => {
    // Once the header has slid away, the producer brings it back with its pill.
    const pill = page.locator('button[aria-label*="Header & Updates"]');
    await pill.waitFor({ timeout: 20000 });
    await pill.click();
    await page.locator(HEADER).waitFor();
    const seen = [];
    let scrolled = 0;
    for (const size of SIZES) {
      await page.setViewportSize(size);
      for (const entry of [...SIDEBAR, KIT_VIEW]) {
        await showView(page, entry);
        const tall = await page.evaluate(() => document.documentElement.scrollHeight > window.innerHeight);
        if (tall) scrolled++;
        seen.push(...(await textThroughHeader(page, `${entry} at ${size.width}x${size.height}`)));
      }
    }
    // The check means something only where pages pass under the header.
    assert.ok(scrolled >= 4, `only ${scrolled} views were long enough to scroll under the header`);
    assert.deepEqual(seen, [], `page text shows through the header (shots in ${SHOTS}):\n${seen.join('\n')}`);
  });
});
