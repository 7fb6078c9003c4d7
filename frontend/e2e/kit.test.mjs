// The road of one kit in Chromium against the built UI, the real engine, a
// library of generated sounds and a fake language-model server: start view,
// generate view, kit view; every pad auditions through Web Audio; a groove
// plays and stops; pad and zone swaps and files loaded onto a pad change the
// kit and its folder; a reload restores the kit; a strict-mode refusal shows
// its report. Screenshots are kept in test-results/e2e.
import { after, before, describe, test } from 'node:test';
import assert from 'node:assert/strict';
import { existsSync, mkdirSync, mkdtempSync, readdirSync, writeFileSync } from 'node:fs';
import { tmpdir } from 'node:os';
import { dirname, join } from 'node:path';
import { agree, ARTEFACTS, audioCounts, countAudio, engineBinary, startStudio, tearDown, UI, waitUntil } from './harness.mjs';
import { startFakeKitModel } from './kitFakes.mjs';
import { writeLooseSounds, writeLowDrumsOnly, writeSoundCollection } from './soundFixture.mjs';

const KIT_NAME = 'Night Shift Kit';
const SESSION_KEY = 'mpc_active_kit_session';

// The engine with scripted file choosers when it is built; the plain engine
// otherwise (the chooser flows then find no file and say so).
function testEngineBinary() {
  const candidates = [process.env.TESSALOOP_TEST_ENGINE_BIN];
  const plain = engineBinary();
  if (plain) candidates.push(join(dirname(plain), 'tessaloop-test-engine'));
  return candidates.filter(Boolean).find((p) => existsSync(p)) ?? plain;
}

const binary = testEngineBinary();
let enginePort;
let server;
let browser;
let engine;
let model;
let page;
let work;
let dialogScript;
const audioRequests = [];

const api = async (path, body) => {
  const response = await fetch(`http://127.0.0.1:${enginePort}${path}`, {
    method: body === undefined ? 'GET' : 'POST',
    headers: { 'Content-Type': 'application/json' },
    body: body === undefined ? undefined : JSON.stringify(body),
  });
  return { status: response.status, body: await response.json().catch(() => null) };
};

const shot = (name) => page.screenshot({ path: join(ARTEFACTS, `${name}.png`), fullPage: true });
const session = () => page.evaluate((key) => JSON.parse(sessionStorage.getItem(key) ?? 'null'), SESSION_KEY);
const audioStats = () => audioCounts(page);
const trackData = (kit) => {
  const dir = join(kit.output_dir, `${readdirSync(kit.output_dir).find((n) => n.endsWith('_[TrackData]'))}`);
  return readdirSync(dir).filter((n) => n.endsWith('.wav')).sort();
};


// Routes the tests stand on: each one is built, so a 501 fails its case.
async function assertRouteBuilt(path, body) {
  const reply = await api(path, body);
  assert.notEqual(reply.status, 501, `${path} answers 501 in this engine build`);
}

before(async () => {
  mkdirSync(ARTEFACTS, { recursive: true });
  work = mkdtempSync(join(tmpdir(), 'tess-e2e-kit-'));
  writeSoundCollection(join(work, 'Library'));
  writeLowDrumsOnly(join(work, 'LowDrums'));
  writeLooseSounds(join(work, 'Loose'));
  dialogScript = join(work, 'dialogs.json');
  writeFileSync(dialogScript, '[]');
  process.env.TESSALOOP_DIALOG_SCRIPT = dialogScript;

  ({ enginePort, server, browser, engine } = await startStudio(binary));
  if (binary) {
    const added = await api('/api/library/add-path', { path: join(work, 'Library') });
    assert.equal(added.body?.status, 'ok', JSON.stringify(added.body));
    model = await startFakeKitModel(KIT_NAME);
  }
});

after(async () => {
  delete process.env.TESSALOOP_DIALOG_SCRIPT;
  await tearDown({ pages: [page], fakes: [model], engine, browser, server, folder: work });
});

describe('one kit from the start view to the drive folder', { skip: binary ? false : 'the engine binary is not built' }, () => {
  test('start view → generate view → kit view with the language model\'s kit', async () => {
    await assertRouteBuilt('/api/generate', { model_name: '', base_url: '', output_dir: '', use_library: false, folder_paths: [] });
    page = await browser.context.newPage();
    // Count what Web Audio decodes and starts, and which files are fetched.
    await countAudio(page);
    page.on('request', (r) => {
      const url = new URL(r.url());
      if (url.pathname === '/api/play') audioRequests.push(url.searchParams.get('filepath'));
    });
    await page.goto(UI);
    await agree(page);

    // First start: the pad-layout question, answered with the standard layout.
    await page.getByRole('dialog', { name: 'How do you like your drum pads laid out?' }).waitFor();
    await shot('start-pad-setup');
    await page.getByRole('button', { name: 'Next: Continue to Pellucine' }).click();
    await page.getByTestId('start-library-text').getByText('36 sounds indexed · 36 fresh').waitFor();

    // The model server is chosen in the settings.
    await page.getByRole('switch', { name: 'Studio settings' }).click();
    await page.getByLabel('Local LLM API Base URL').fill(model.baseUrl);
    await page.getByRole('button', { name: 'Test', exact: true }).click();
    await page.getByText('Connected! Found 1 model(s).').waitFor();
    await page.getByRole('switch', { name: 'Studio settings' }).click();

    await page.getByRole('button', { name: /Help me choose/ }).click();
    await page.getByRole('button', { name: 'Trap', exact: true }).click();
    await page.getByPlaceholder(/A warm bassline/).fill('late night drive');
    await shot('start-view');
    await page.getByRole('button', { name: 'Find my drums (Match My Pads)' }).click();

    const generate = page.getByTestId('generate-view');
    await generate.getByText('36 sounds indexed ·').waitFor();
    assert.match(await page.getByLabel(/Your kit direction/).inputValue(), /^Help me choose drums that work together: Trap\. .* My direction: late night drive\n/);
    await shot('generate-view');
    await page.getByRole('button', { name: 'Continue with Library' }).click();
    await page.getByText('Library Mode Active').waitFor();
    await page.getByRole('button', { name: /Construct Kit/ }).click();
    await page.getByTestId('kit-view').waitFor({ timeout: 60000 });
    assert.equal(await page.getByTestId('kit-name').innerText(), KIT_NAME);
    assert.equal(await page.getByTestId('pad-grid').locator('[data-testid^="pad-"]').count(), 16);

    const prompts = await model.prompts();
    assert.equal(prompts.length, 1);
    assert.match(prompts[0], /late night drive/);
    const kit = await session();
    assert.equal(kit.kit_name, KIT_NAME);
    assert.equal(kit.selected_samples.length, 16);
    assert.ok(existsSync(kit.output_dir), kit.output_dir);
    assert.equal(trackData(kit).length, 16);
    await shot('kit-view');
  });

  test('every pad auditions; each file is fetched once and decoded by Web Audio', async () => {
    assert.ok(page, 'no kit was generated');
    const kit = await session();
    const files = [...new Set(kit.selected_samples.map((s) => s.filepath))];
    // the kit view preloads every file as soon as it shows the kit
    await waitUntil(async () => (await audioStats()).decoded >= files.length, 'the kit to be decoded');
    for (let i = 0; i < 16; i++) {
      await page.getByTestId(`pad-${i}`).getByTestId(`zone-${i}-0`).click();
    }
    const stats = await waitUntil(async () => {
      const s = await audioStats();
      return s.starts >= 16 ? s : null;
    }, 'sixteen hits');
    assert.equal(stats.decodeFailed, 0);
    assert.equal(stats.decoded, files.length);
    const perPath = new Map();
    for (const p of audioRequests) perPath.set(p, (perPath.get(p) ?? 0) + 1);
    assert.deepEqual([...perPath.keys()].sort(), [...files].sort());
    assert.ok([...perPath.values()].every((n) => n === 1), JSON.stringify([...perPath]));
  });

  test('a groove plays with the kit\'s sounds and stops', async () => {
    assert.ok(page, 'no kit was generated');
    await page.getByRole('button', { name: 'Play groove' }).click();
    await page.getByRole('button', { name: 'Stop groove' }).waitFor();
    await page.getByText('Looping · regenerate a pad to hear its replacement. Press Stop to finish.').waitFor();
    const first = (await audioStats()).starts;
    // the groove keeps playing hits, however slowly a busy machine lets it
    await waitUntil(async () => (await audioStats()).starts - first >= 5, 'five hits of the groove');
    assert.notEqual(await page.getByTestId('groove-position').innerText(), 'BAR 1 . 1');
    await shot('kit-view-groove');
    await page.getByRole('button', { name: 'Stop groove' }).click();
    await page.getByRole('button', { name: 'Play groove' }).waitFor();
    const stopped = (await audioStats()).starts;
    await page.waitForTimeout(600);
    assert.equal((await audioStats()).starts, stopped);
    assert.equal((await page.getByTestId('groove-position').innerText()).trim(), 'BAR 1 . 1');
  });

  test('a pad swap changes the kit and its folder', async () => {
    assert.ok(page, 'no kit was generated');
    const before = await session();
    await assertRouteBuilt('/api/swap-pad', { current_samples: [], pad_index: 0 });
    const filesBefore = trackData(before);
    await page.getByTestId('pad-0').hover();
    await page.getByTitle('Swap All Sounds on Pad').click();
    const after = await waitUntil(async () => {
      const k = await session();
      return k.selected_samples[0].filepath !== before.selected_samples[0].filepath ? k : null;
    }, 'pad 1 to take another sound');
    assert.equal(after.selected_samples[0].category_heuristic, before.selected_samples[0].category_heuristic);
    const paths = (k) => k.selected_samples.slice(1).map((s) => s.filepath);
    assert.deepEqual(paths(after), paths(before));
    const filesAfter = await waitUntil(() => {
      const list = trackData(after);
      return list.find((n) => n.startsWith('001_')) !== filesBefore.find((n) => n.startsWith('001_')) ? list : null;
    }, 'the kit folder to hold the new pad 1 sound');
    assert.equal(filesAfter.length, 16);
    assert.deepEqual(filesAfter.filter((n) => !n.startsWith('001_')), filesBefore.filter((n) => !n.startsWith('001_')));
  });

  test('a zone swap turns the kit into 64 zones and rewrites the folder', async () => {
    assert.ok(page, 'no kit was generated');
    await assertRouteBuilt('/api/swap-quadrant', { pad_index: 0, quadrant_index: 0, current_samples: [], quadrant_samples: [] });
    await page.getByTestId('zone-1-2').hover();
    await page.getByTestId('zone-info-bar').getByText('Pad 2').waitFor();
    await page.getByTitle("Swap this specific zone's sound with another matching sound from library").click();
    const kit = await waitUntil(async () => {
      const k = await session();
      return k.kit_mode === 'mpce_64' && k.quadrant_samples.length === 64 ? k : null;
    }, 'the kit to become a 64-zone kit');
    assert.equal(kit.quadrant_samples[6].quadrant_code, 'UL');
    const files = await waitUntil(() => {
      const list = trackData(kit);
      return list.length === 64 ? list : null;
    }, 'the folder to hold 64 zone files');
    assert.ok(files.includes(files.find((n) => n.startsWith('007_'))));
    await shot('kit-view-zones');
  });

  test('files chosen from disk load onto a pad\'s zones and are written to the folder', async () => {
    assert.ok(page, 'no kit was generated');
    // the probe writes, if anything, into a folder of this test's own
    const probe = { kit_name: 'probe', output_dir: join(work, 'probe'), is_mpce: false, selected_samples: [] };
    await assertRouteBuilt('/api/sync-kit', probe);
    const [a, b] = [join(work, 'Loose', 'Perc_Loaded_A.wav'), join(work, 'Loose', 'Perc_Loaded_B.wav')];
    writeFileSync(dialogScript, JSON.stringify([{ paths: [a, b] }]));
    await page.getByTestId('pad-5').hover();
    await page.getByTitle('Load 4 Sounds onto Pad 6').click();
    const kit = await waitUntil(async () => {
      const k = await session();
      return k.quadrant_samples?.[20]?.filepath === a ? k : null;
    }, 'zones 21 and 22 to take the chosen files (the engine needs its scripted file chooser: tessaloop-test-engine)', 10000);
    assert.equal(kit.quadrant_samples[21].filepath, b);
    assert.equal(kit.selected_samples[5].filepath, a);
    assert.equal(kit.kit_mode, 'mpce_64');
    await waitUntil(() => trackData(kit).some((n) => n.includes('Perc_Loaded_A')), 'the folder to hold the loaded file');
    assert.ok(trackData(kit).some((n) => n.includes('Perc_Loaded_B')));
  });

  test('a reload restores the session kit', async () => {
    assert.ok(page, 'no kit was generated');
    const before = await session();
    await page.reload();
    await page.getByTestId('start-active-kit-name').waitFor();
    assert.equal(await page.getByTestId('start-active-kit-name').innerText(), KIT_NAME);
    await page.getByRole('button', { name: 'Return to Active Kit →' }).click();
    await page.getByTestId('kit-view').waitFor();
    assert.equal(await page.getByTestId('kit-name').innerText(), KIT_NAME);
    const after = await session();
    assert.deepEqual(after.selected_samples, before.selected_samples);
    assert.deepEqual(after.quadrant_samples, before.quadrant_samples);
    assert.equal(
      await page.getByTestId('zone-0-0').innerText().then((s) => s.includes(before.quadrant_samples[0].filename.replace(/\.[^.]+$/, ''))),
      true,
    );
  });

  test('a kit that fails strict matching shows the strict-mode report and keeps the stored kit', async () => {
    assert.ok(page, 'no kit was generated');
    const stored = await session();
    await page.getByRole('button', { name: 'Create Another Kit' }).click();
    await page.getByRole('alertdialog').getByRole('button', { name: 'Start new direction' }).click();
    await page.getByText(`Active Kit Ready: ${KIT_NAME}`).waitFor();
    await page.getByRole('button', { name: 'Library Selected ✓' }).click();
    await page.getByLabel('Folder path', { exact: true }).fill(join(work, 'LowDrums'));
    await page.getByRole('button', { name: 'Add', exact: true }).click();
    await page.getByRole('checkbox', { name: /Strict Kit Matching/ }).check();
    await page.getByRole('button', { name: 'Scan Folder & Continue' }).click();
    await page.getByText('Scan Summary').waitFor();
    await page.getByRole('button', { name: /Construct Kit/ }).click();
    const failed = page.getByTestId('generation-failed');
    await failed.waitFor({ timeout: 60000 });
    assert.match(await failed.innerText(), /These drums did not pass strict kit matching/);
    const report = await failed.getByTestId('strict-mode-report').innerText();
    assert.match(report, /Strict-Mode Report/);
    assert.match(report, /Missing Core: .*(Snare|Hihat)/);
    assert.match(report, /Tonal Match: \d+%/);
    await shot('generation-failed');
    assert.deepEqual((await session()).selected_samples, stored.selected_samples);
  });
});
