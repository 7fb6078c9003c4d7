// Recorded drums under names that say nothing, in Chromium against the built
// UI and the real engine: kicks, snares and closed hats copied from the
// hydrogen-drumkits package (scripts/bootstrap installs it) as s01.wav ...
// into a fresh folder, scanned through the library view, show as Kick, Snare
// and Hihat in the folder's inspector; a kit made from that library by the
// rule-based selection (the language model is unreachable) shows every pad
// in its sound's true colour, with a kick, a snare and a hat among them.
import { after, before, describe, test } from 'node:test';
import assert from 'node:assert/strict';
import { copyFileSync, existsSync, mkdirSync } from 'node:fs';
import { extname, join } from 'node:path';
import { agree, ARTEFACTS, engineBinary, startStudio, tearDown, UI } from './harness.mjs';

const KITS = '/usr/share/hydrogen/data/drumkits';
const SESSION_KEY = 'mpc_active_kit_session';
// Two layers of each instrument from four kits of different makers and
// formats (WAV, AIFF, FLAC), with the category each is stored as.
const SOUNDS = [
  ['ForzeeStereo/Kick-3.wav', 'Kick'],
  ['ForzeeStereo/Snare-3.wav', 'Snare'],
  ['ForzeeStereo/HiHatClosed-3.wav', 'Hihat'],
  ['ForzeeStereo/Kick-4.wav', 'Kick'],
  ['ForzeeStereo/Snare-4.wav', 'Snare'],
  ['ForzeeStereo/HiHatClosed-4.wav', 'Hihat'],
  ['The Black Pearl 1.0/PearlKick-Med.wav', 'Kick'],
  ['The Black Pearl 1.0/PearlSnare-Med.wav', 'Snare'],
  ['The Black Pearl 1.0/SabianHatClosed-Med.wav', 'Hihat'],
  ['The Black Pearl 1.0/PearlKick-Hard.wav', 'Kick'],
  ['The Black Pearl 1.0/PearlSnare-Hard.wav', 'Snare'],
  ['The Black Pearl 1.0/SabianHatClosed-Hard.wav', 'Hihat'],
  ['BJA_Pacific/BD_06.aiff', 'Kick'],
  ['BJA_Pacific/SN_06.aiff', 'Snare'],
  ['BJA_Pacific/HH_06.aiff', 'Hihat'],
  ['BJA_Pacific/BD_04.aiff', 'Kick'],
  ['BJA_Pacific/SN_04.aiff', 'Snare'],
  ['BJA_Pacific/HH_04.aiff', 'Hihat'],
  ['Millo_MultiLayered2/bd_03.flac', 'Kick'],
  ['Millo_MultiLayered2/rsnare_03.flac', 'Snare'],
  ['Millo_MultiLayered2/hhclosed_03.flac', 'Hihat'],
  ['Millo_MultiLayered2/bd_05.flac', 'Kick'],
  ['Millo_MultiLayered2/jsnare_05.flac', 'Snare'],
  ['Millo_MultiLayered2/hhclosed_05.flac', 'Hihat'],
];
// The pad colours of the kit view (kitView/model.ts), by stored category.
const COLOURS = { Kick: 'bg-red-500/20', Snare: 'bg-orange-500/20', Hihat: 'bg-sky-500/20' };

const binary = engineBinary();
const missing = SOUNDS.map(([file]) => join(KITS, file)).filter((f) => !existsSync(f));
let server;
let browser;
let engine;
let page;
let folder;
// Each neutral name's true category: s01 -> Kick, ...
const truth = new Map();
const session = () => page.evaluate((key) => JSON.parse(sessionStorage.getItem(key) ?? 'null'), SESSION_KEY);

before(async () => {
  if (!binary || missing.length > 0) return;
  mkdirSync(ARTEFACTS, { recursive: true });
  ({ server, browser, engine } = await startStudio(binary));
  folder = join(engine.home, 'Samples', 'Untitled');
  mkdirSync(folder, { recursive: true });
  SOUNDS.forEach(([file, category], i) => {
    const stem = `s${String(i + 1).padStart(2, '0')}`;
    copyFileSync(join(KITS, file), join(folder, stem + extname(file)));
    truth.set(stem, category);
  });
});

after(async () => {
  await tearDown({ pages: [page], engine, browser, server });
});

const skip = !binary ? 'the engine binary is not built' : false;

describe('recorded drums with neutral names', { skip }, () => {
  test('the drum kits package holds the sounds', () => {
    assert.deepEqual(missing, [], 'install hydrogen-drumkits (scripts/bootstrap)');
  });

  test('the library shows each as what it is', async () => {
    assert.deepEqual(missing, []);
    page = await browser.context.newPage();
    await page.goto(UI);
    await agree(page);
    await page.getByRole('button', { name: 'Next: Continue to Pellucine' }).click();
    await page.getByRole('button', { name: 'Add sample folders' }).first().click();
    const library = page.locator('[data-view="library"]');
    await library.getByRole('heading', { name: 'Sound Library' }).waitFor();
    const field = page.getByLabel('Sound folder');
    await field.fill(folder);
    await field.press('Enter');
    await page.getByTestId('library-banner').getByText(`Added ${SOUNDS.length} sounds from ${folder}`).waitFor({ timeout: 60000 });

    await page
      .locator(`[data-testid="folder-row"][data-path="${folder}"]`)
      .getByRole('button', { name: 'Inspect Tags & Markers' })
      .click();
    const dialog = page.getByRole('dialog', { name: 'Folder Acoustic Inspector & Checkpoint Vault' });
    await dialog.getByText(`Showing ${SOUNDS.length} of ${SOUNDS.length}`).waitFor();
    const shown = await dialog.getByTestId('inspector-row').evaluateAll((rows) =>
      rows.map((r) => [r.querySelector('[data-testid="inspector-name"]').textContent, r.children[3].textContent.trim()]),
    );
    const wrong = shown
      .map(([name, category]) => [name, category, truth.get(name.replace(/\.[^.]+$/, ''))])
      .filter(([, category, want]) => category !== want);
    assert.equal(shown.length, SOUNDS.length);
    assert.deepEqual(wrong, [], 'name, shown, true');
    await page.screenshot({ path: join(ARTEFACTS, 'neutral-drums-library.png') });
    await dialog.getByRole('button', { name: 'Done' }).click();
    await dialog.waitFor({ state: 'detached' });
  });

  test('a kit made from them has its pads of the right family', async () => {
    assert.ok(page, 'the library was not scanned');
    await page.locator('.sidebar-entry', { hasText: 'Make a kit' }).first().click();
    // nothing answers here, so the engine chooses by its own rules
    await page.getByRole('switch', { name: 'Studio settings' }).click();
    await page.getByLabel('Local LLM API Base URL').fill('http://127.0.0.1:9/v1');
    await page.getByRole('switch', { name: 'Studio settings' }).click();
    await page.getByRole('button', { name: 'Find my drums (Match My Pads)' }).click();
    // the library holds only these sounds
    await page.getByRole('button', { name: 'Continue with Library' }).click();
    await page.getByRole('button', { name: /Construct Kit/ }).click({ timeout: 60000 });
    await page.getByTestId('kit-view').waitFor({ timeout: 60000 });

    const kit = await session();
    const stemOf = (s) => s.filename.replace(/\.[^.]+$/, '');
    // the pads that hold a sound, by their place in the grid
    const pads = kit.selected_samples.map((s, i) => [i, s]).filter(([, s]) => s && s.filename);
    assert.ok(pads.length >= 3, `${pads.length} pads hold a sound`);
    // what the kit holds is stored as what it is
    const wrong = pads.filter(([, s]) => truth.get(stemOf(s)) !== s.category_heuristic).map(([, s]) => [s.filename, s.category_heuristic]);
    assert.deepEqual(wrong, [], 'pads whose sound is stored as another family');
    for (const category of ['Kick', 'Snare', 'Hihat'])
      assert.ok(
        pads.some(([, s]) => s.category_heuristic === category),
        `a ${category} pad among ${pads.map(([, s]) => s.category_heuristic)}`,
      );
    // and the view colours each pad by its sound's true family
    for (const [i, s] of pads) {
      const colour = COLOURS[truth.get(stemOf(s))];
      assert.ok((await page.getByTestId(`pad-${i}`).getAttribute('class')).includes(colour), `pad ${i + 1} (${s.filename}) is not ${colour}`);
    }
    await page.screenshot({ path: join(ARTEFACTS, 'neutral-drums-kit.png'), fullPage: true });
  });
});
