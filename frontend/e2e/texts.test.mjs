// The studio's own texts, read as a producer reads them at 1024×700 with a
// kit made: no key of the generate request (such as include_melodic) in any
// view or dialog, no tag or label broken inside a word, and no label cut with
// an ellipsis unless its whole text is on hover.
import { after, before, describe, test } from 'node:test';
import assert from 'node:assert/strict';
import { KIT_VIEW, pageWithKit, showStudioView, startKitStudio } from './kitFakes.mjs';
import { engineBinary, tearDown } from './harness.mjs';

const binary = engineBinary();
const SIDEBAR = ['Make a kit', 'Sound library', 'Quick build', 'Polish samples', 'Inspect a sound', 'Kit formats', 'Package a collection'];
const KIT_NAME = 'Dusty Kicks And Snares';
let studio;

before(async () => {
  if (binary) studio = await startKitStudio(binary, 'texts', KIT_NAME);
});

after(async () => {
  if (!studio) return;
  const { model, engine, browser, server, work } = studio;
  await tearDown({ fakes: [model], engine, browser, server, folder: work });
});

// Runs in the page: labels (an element whose own text is short) with a word
// drawn on two lines, and boxes cut with an ellipsis whose text is not whole
// in their title.
function brokenLabels(scope) {
  const root = scope ? document.querySelector(scope) : document.body;
  const found = [];
  const seen = (el) => el.checkVisibility({ opacityProperty: true, visibilityProperty: true });
  const walker = document.createTreeWalker(root, NodeFilter.SHOW_TEXT);
  for (let n = walker.nextNode(); n; n = walker.nextNode()) {
    const el = n.parentElement;
    if (!el || !seen(el) || el.closest('[aria-hidden="true"]')) continue;
    const own = (el.innerText || '').trim();
    if (own.length === 0 || own.length > 40) continue;
    const text = n.textContent;
    for (const m of text.matchAll(/\S+/g)) {
      // A file name wraps at its separators by design ("Inst-Keys-Rhodes.xty").
      if (/\.[A-Za-z0-9]{2,5}$/.test(m[0])) continue;
      const r = document.createRange();
      r.setStart(n, m.index);
      r.setEnd(n, m.index + m[0].length);
      const tops = new Set([...r.getClientRects()].filter((q) => q.width > 0).map((q) => Math.round(q.top)));
      if (tops.size > 1) found.push(`broken: "${m[0]}" in "${own}"`);
    }
  }
  for (const el of root.querySelectorAll('*')) {
    if (!seen(el) || getComputedStyle(el).textOverflow !== 'ellipsis') continue;
    if (el.scrollWidth <= el.clientWidth + 1) continue;
    const text = (el.innerText || '').trim();
    if (el.closest('[title]')?.getAttribute('title')?.includes(text)) continue;
    found.push(`cut: "${text}"`);
  }
  return found;
}

describe('the studio texts', { skip: binary ? false : 'no engine binary (build the engine first)' }, () => {
  let page;
  // The keys the page sent when it asked for the kit, read off the request itself.
  let keys = [];
  before(async () => {
    if (!binary) return;
    page = await pageWithKit(studio, { width: 1280, height: 850 }, (p) =>
      p.on('request', (r) => {
        if (r.method() === 'POST' && new URL(r.url()).pathname === '/api/generate') keys = Object.keys(r.postDataJSON() ?? {});
      }),
    );
  });
  after(async () => {
    await page?.close();
  });

  test('name no request key and break or cut no label at 1024×700', async () => {
    // Words such as "vibe" are plain English; the keys with an underscore are code names.
    const codeNames = keys.filter((k) => k.includes('_'));
    assert.ok(codeNames.includes('include_melodic'), `the generate request was not seen: ${keys.join(', ')}`);
    await page.setViewportSize({ width: 1024, height: 700 });
    const found = [];
    const read = async (what, scope = '') => {
      const text = await page.evaluate((s) => (s ? document.querySelector(s) : document.body).innerText, scope);
      for (const k of codeNames) if (new RegExp(`\\b${k}\\b`).test(text)) found.push(`${what}: names ${k}`);
      for (const p of await page.evaluate(brokenLabels, scope)) found.push(`${what}: ${p}`);
    };
    for (const entry of [...SIDEBAR, KIT_VIEW]) {
      await showStudioView(page, entry, KIT_NAME);
      await read(entry);
    }
    // The studio hub and the studio settings, each read while open; the
    // header has slid away by now and its pill brings it back.
    const pill = page.locator('button[aria-label*="Header & Updates"]');
    await pill.waitFor({ timeout: 20000 });
    await pill.click();
    await page.getByRole('button', { name: /^Studio hub/ }).click();
    await read('studio hub', '[role="dialog"][aria-label="Studio hub"]');
    await page.getByRole('button', { name: 'Close studio hub' }).click();
    await page.getByRole('switch', { name: 'Studio settings' }).click();
    await read('studio settings');
    await page.getByRole('switch', { name: 'Studio settings' }).click();
    assert.deepEqual(found, [], `\n${found.join('\n')}`);
  });
});

describe('the label check itself', { skip: binary ? false : 'no engine binary (build the engine first)' }, () => {
  test('finds a tag broken after its hyphen and a cut label, and passes words kept whole', async () => {
    const page = await studio.browser.context.newPage();
    await page.setViewportSize({ width: 800, height: 600 });
    await page.setContent(`
      <body style="margin:0;font:16px sans-serif">
        <span id="a" style="display:inline-block;width:70px">Punchy Mid-Range</span>
        <span style="display:inline-block;width:70px"><span style="white-space:nowrap">Punchy</span> <span style="white-space:nowrap">Mid-Range</span></span>
        <div style="width:60px;overflow:hidden;white-space:nowrap;text-overflow:ellipsis">Package a collection</div>
        <div title="Long file name.wav" style="width:60px;overflow:hidden;white-space:nowrap;text-overflow:ellipsis">Long file name.wav</div>
      </body>`);
    const found = await page.evaluate(brokenLabels, '');
    await page.close();
    assert.deepEqual(found, ['broken: "Mid-Range" in "Punchy Mid-Range"', 'cut: "Package a collection"']);
  });
});
