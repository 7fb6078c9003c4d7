// The loop tool and the duplicates tool in Chromium, opened from the kit view
// against the built UI and the real engine: the fixture drum loop is found in
// the library, its hits are detected, re-cut with a new key and as a chosen
// slice, and one hit goes on pads 1 and 2; the duplicates tool then finds the
// byte copy, keeps it, re-voices it and puts the variation on its pad.
import { after, before, describe, test } from 'node:test';
import assert from 'node:assert/strict';
import { execFileSync } from 'node:child_process';
import { mkdirSync } from 'node:fs';
import { join } from 'node:path';
import { agree, ARTEFACTS, engineBinary, REPO, tearDown, UI, waitUntil } from './harness.mjs';
import { addToTheLibrary, startKitStudio, trapKitFromTheLibrary } from './kitFakes.mjs';

const SESSION_KEY = 'mpc_active_kit_session';
const EXTRACT = '/api/loop/extract-transient';

const binary = engineBinary();
let server;
let browser;
let engine;
let model;
let page;
let work;
const pageErrors = [];
let placed = null;

const session = () => page.evaluate((key) => JSON.parse(sessionStorage.getItem(key) ?? 'null'), SESSION_KEY);



// The body of the next extraction the page sends, after the click that starts it.
async function extractionAfter(click) {
  const sent = page.waitForRequest((r) => new URL(r.url()).pathname === EXTRACT, { timeout: 10000 });
  const answered = page.waitForResponse((r) => new URL(r.url()).pathname === EXTRACT, { timeout: 20000 });
  await click();
  const body = (await sent).postDataJSON();
  const reply = await (await answered).json();
  return { body, reply };
}

const dialog = (name) => page.getByRole('dialog', { name });

before(async () => {
  if (!binary) return;
  ({ server, browser, engine, work, model } = await startKitStudio(binary, 'loops', 'Loop Surgery Kit'));
});

after(async () => {
  await tearDown({ pages: [page], fakes: [model], engine, browser, server, folder: work });
});

describe('the loop and duplicates tools of the kit view', { skip: binary ? false : 'the engine binary is not built' }, () => {
  test('a hit of the fixture loop, re-cut in D and as slice 3, goes on pads 1 and 2', async () => {
    page = await browser.context.newPage();
    page.on('pageerror', (e) => pageErrors.push(e.message));
    await page.goto(UI);
    await agree(page);
    await trapKitFromTheLibrary(page, model.baseUrl);
    await page.getByRole('button', { name: /Construct Kit/ }).click();
    await page.getByTestId('kit-view').waitFor({ timeout: 60000 });

    // the loop joins the library only now, so the kit was made without it
    mkdirSync(join(work, 'Loops'));
    const loop = join(work, 'Loops', 'Beat_Loop.wav');
    execFileSync('python3', [join(REPO, 'tests/fixtures/loops/beat_loop.py'), loop]);
    await addToTheLibrary(engine.port, join(work, 'Loops'));

    // opening loads the first loop of the library and finds its hits, but
    // cuts nothing: no file is written, nothing joins the library and no pad
    // is offered a hit until the producer picks one
    let cuts = 0;
    page.on('request', (r) => {
      if (new URL(r.url()).pathname === EXTRACT) cuts += 1;
    });
    await page.getByRole('button', { name: 'Extract Transient from Loop' }).click();
    const tool = dialog('Extract Transient from Loop');
    await tool.getByText('8 Hits Detected').waitFor({ timeout: 20000 });
    assert.match(await tool.getByText('Loaded:').textContent(), /Beat_Loop\.wav/);
    assert.equal(await tool.getByRole('button', { name: 'Place on Pad 1' }).isDisabled(), true);
    const kick = await extractionAfter(() => tool.getByRole('button', { name: /Kick Drum/ }).click());
    // requests leave in order: a cut sent on opening would have come before
    // the one this click asked for
    assert.equal(cuts, 1, 'opening the loop tool cut a hit');
    assert.equal(kick.reply.status, 'ok', JSON.stringify(kick.reply));
    assert.equal(kick.body.transient_type, 'kick');
    assert.equal(kick.reply.target_key, 'C');

    const inD = await extractionAfter(() => tool.getByRole('button', { name: 'D', exact: true }).click());
    assert.equal(inD.body.target_key, 'D');
    assert.equal(inD.body.transient_type, 'kick');
    assert.equal(inD.reply.target_key, 'D');

    await tool.getByRole('button', { name: /Manual Slices/ }).click();
    await tool.getByText('Select Detected Transient Slice (8 Found)').waitFor();
    const slice = await extractionAfter(() => tool.getByRole('button', { name: /^Slice 3/ }).click());
    assert.equal(slice.body.transient_type, 'auto');
    assert.equal(slice.body.slice_index, 2);
    assert.equal(slice.body.target_key, 'D');
    assert.equal(slice.reply.status, 'ok', JSON.stringify(slice.reply));
    placed = slice.reply;
    // a hit without a clear pitch shows none rather than a number
    const tuned =
      typeof placed.tuned_pitch_hz === 'number'
        ? `${placed.tuned_note} (${Math.round(placed.tuned_pitch_hz)} Hz)`
        : 'no pitch';
    await tool.getByText(tuned).first().waitFor();
    await page.screenshot({ path: join(ARTEFACTS, 'loop-tool-slice.png') });

    await tool.getByRole('button', { name: 'Place on Pad 1' }).click();
    await tool.waitFor({ state: 'detached' });
    await waitUntil(async () => (await session())?.selected_samples?.[0]?.filepath === placed.output_path, 'the hit on pad 1');

    // the dialog kept its hit; only the destination changes
    await page.getByRole('button', { name: 'Extract Transient from Loop' }).click();
    await tool.getByTitle('Pad 2 (Snare)').click();
    await tool.getByRole('button', { name: 'Place on Pad 2' }).click();
    await tool.waitFor({ state: 'detached' });
    await waitUntil(async () => (await session())?.selected_samples?.[1]?.filepath === placed.output_path, 'the hit on pad 2');
    assert.equal((await session()).selected_samples[1].filename, placed.filename.replace(/\.wav$/, ''));
    assert.deepEqual(pageErrors, []);
  });

  test('the duplicates tool finds the copy, keeps it, re-voices it and applies the variation', async () => {
    assert.ok(placed, 'no hit was placed');
    await page.getByRole('button', { name: 'Audit Duplicates & Re-Vibe' }).click();
    const tool = dialog('Audit Duplicates & Re-Vibe');
    const group = tool.getByTestId('duplicate-group').filter({ hasText: 'Exact Binary Match (100% Match)' });
    await group.waitFor({ timeout: 20000 });
    await group.getByText('PAD 1 • ORIGINAL').waitFor();
    const copy = group.getByTestId('duplicate').filter({ hasText: 'PAD 2 • DUPLICATE' });

    await copy.getByRole('button', { name: 'Keep Both' }).click();
    await copy.getByText('Kept as-is').waitFor();

    // a new scan forgets the resolution
    await tool.getByRole('button', { name: 'Re-scan' }).click();
    await copy.getByRole('button', { name: 'Tweak & Audition' }).waitFor({ timeout: 20000 });
    const morphed = page.waitForResponse((r) => new URL(r.url()).pathname === '/api/duplicates/tweak-morph', { timeout: 30000 });
    await copy.getByRole('button', { name: 'Tweak & Audition' }).click();
    const variation = await (await morphed).json();
    assert.equal(variation.status, 'ok', JSON.stringify(variation));
    assert.equal(variation.tweak_vibe, 'vintage_12bit');
    assert.equal(variation.target_pad, 1);
    const shown = copy.getByTestId('morphed-variation');
    await shown.getByText('NEW MORPHED VARIATION').waitFor();
    await shown.getByText(variation.filename).waitFor();
    await page.screenshot({ path: join(ARTEFACTS, 'duplicates-tool-variation.png') });

    await shown.getByRole('button', { name: 'Apply & Replace Duplicate' }).click();
    await copy.getByText('Morphed into vintage_12bit').waitFor();
    await waitUntil(async () => (await session())?.selected_samples?.[1]?.filepath === variation.output_path, 'the variation on pad 2');
    assert.equal((await session()).selected_samples[0].filepath, placed.output_path);
    await tool.getByRole('button', { name: 'Done' }).click();
    await tool.waitFor({ state: 'detached' });
    assert.deepEqual(pageErrors, []);
  });
});
