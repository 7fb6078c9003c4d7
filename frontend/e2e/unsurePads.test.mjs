// A pad whose sound the engine is not sure of, in Chromium against the built
// UI and the real engine: a library of generated drums whose kicks the
// library file stores as only 45 % kick. A kit made from it by the rule-based
// selection (the language model is unreachable) names the kick pad and the
// kicks too unsure for it in the kit view's warnings, and its quality box claims no tier and no
// "Missing Core: None"; with strict kit matching the kit is refused with the
// refusal's own text.
import { after, before, describe, test } from 'node:test';
import assert from 'node:assert/strict';
import { execFileSync } from 'node:child_process';
import { mkdirSync } from 'node:fs';
import { join } from 'node:path';
import { agree, ARTEFACTS, engineBinary, startStudio, tearDown, UI } from './harness.mjs';
import { writeSoundCollection } from './soundFixture.mjs';

const REFUSAL =
  'These drums did not pass strict kit matching. Try another selection or add more sounds to your library. No kit was exported.';

// Fourteen little-endian floats, one share per family in the engine's order
// (kick, snare, clap, rim, closed hat, open hat, cymbal, tom, percussion, ...).
function sharesHex(parts) {
  const b = Buffer.alloc(14 * 4);
  for (const [i, p] of Object.entries(parts)) b.writeFloatLE(p, Number(i) * 4);
  return b.toString('hex');
}

const binary = engineBinary();
let server;
let browser;
let engine;
let enginePort;
let page;

before(async () => {
  if (!binary) return;
  mkdirSync(ARTEFACTS, { recursive: true });
  ({ server, browser, engine, enginePort } = await startStudio(binary));
  const folder = join(engine.home, 'Samples', 'Drums');
  writeSoundCollection(folder);
  const scanned = await fetch(`http://127.0.0.1:${enginePort}/api/library/add-path`, {
    method: 'POST',
    headers: { 'Content-Type': 'application/json' },
    body: JSON.stringify({ folder_path: folder }),
  });
  assert.equal(scanned.status, 200);
  await scanned.json();
  // Every kick of the library: 45 % kick, 35 % tom, 20 % percussion.
  const file = join(engine.home, '.local', 'share', 'mpc-pellucine', 'sound_library.db');
  execFileSync('sqlite3', [
    file,
    `UPDATE sounds SET family_probability = X'${sharesHex({ 0: 0.45, 7: 0.35, 8: 0.2 })}' WHERE filename LIKE 'Kick%'`,
  ]);
});

after(async () => {
  await tearDown({ pages: [page], engine, browser, server });
});

const skip = !binary ? 'the engine binary is not built' : false;

async function toLibraryKit(strict) {
  await page.locator('.sidebar-entry', { hasText: 'Make a kit' }).first().click();
  await page.getByRole('button', { name: 'Find my drums (Match My Pads)' }).click();
  const box = page.getByRole('checkbox', { name: /Strict Kit Matching/ });
  if (strict) await box.check();
  else await box.uncheck();
  await page.getByRole('button', { name: 'Continue with Library' }).click();
  await page.getByRole('button', { name: /Construct Kit/ }).click({ timeout: 60000 });
}

describe('a kit of unsure kicks', { skip }, () => {
  test('the kit view names the kick pad whose sound is too unsure', async () => {
    page = await browser.context.newPage();
    await page.goto(UI);
    await agree(page);
    await page.getByRole('button', { name: 'Next: Continue to Pellucine' }).click();
    await page.locator('.sidebar-entry', { hasText: 'Make a kit' }).first().click();
    // nothing answers here, so the engine chooses by its own rules
    await page.getByRole('switch', { name: 'Studio settings' }).click();
    await page.getByLabel('Local LLM API Base URL').fill('http://127.0.0.1:9/v1');
    await page.getByRole('switch', { name: 'Studio settings' }).click();
    await toLibraryKit(false);
    await page.getByTestId('kit-view').waitFor({ timeout: 120000 });
    const notices = await page.getByTestId('kit-notices').getByRole('listitem').allInnerTexts();
    // The kick pad, and the kicks too unsure for it: held there ("only 45 %
    // kick") or named as the reason it holds another sound.
    const unsure = notices.filter((t) => /^Pad \d+ \([^)]*Kick[^)]*\) holds /.test(t) && t.includes('45 %'));
    assert.ok(unsure.length >= 1, `no warning names the kick pad: ${JSON.stringify(notices)}`);
    assert.ok(unsure.every((t) => /Kick_\w+\.wav/.test(t)), JSON.stringify(unsure));
    const view = await page.getByTestId('kit-view').innerText();
    assert.doesNotMatch(view, /S-Tier/);
    assert.doesNotMatch(view, /Missing Core: None/);
    await page.screenshot({ path: join(ARTEFACTS, 'unsure-kick-kit.png'), fullPage: true });
  });

  test('strict kit matching refuses the kit with its own text', async () => {
    assert.ok(page, 'no kit was made');
    await page.getByRole('button', { name: 'Create Another Kit' }).click();
    await page.getByRole('alertdialog').getByRole('button', { name: 'Start new direction' }).click();
    await toLibraryKit(true);
    const failed = page.getByTestId('generation-failed');
    await failed.waitFor({ timeout: 120000 });
    assert.ok((await failed.innerText()).includes(REFUSAL), await failed.innerText());
    await page.screenshot({ path: join(ARTEFACTS, 'unsure-kick-refused.png'), fullPage: true });
  });
});
