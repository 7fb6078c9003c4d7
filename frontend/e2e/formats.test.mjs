// Kit destinations, kit-format export and import, and the pad-layout studio in
// Chromium against the built UI and the real engine: sox-made sounds come in
// through the scripted file choosers, packages are checked with soxi, Python,
// gzip and xmllint, a stand-in xdg-open records what the engine opens, and a
// studio layout survives an engine restart and lays out the next kit.
// Screenshots are kept in test-results/e2e.
import { after, before, describe, test } from 'node:test';
import assert from 'node:assert/strict';
import { execFileSync } from 'node:child_process';
import { chmodSync, copyFileSync, existsSync, mkdirSync, mkdtempSync, readdirSync, readFileSync, writeFileSync } from 'node:fs';
import { tmpdir } from 'node:os';
import { dirname, join } from 'node:path';
import { agree, ARTEFACTS, engineBinary, startEngine, startStudio, tearDown, UI, waitUntil } from './harness.mjs';
import { startFakeKitModel, trapKitFromTheLibrary } from './kitFakes.mjs';
import { writeSoundCollection } from './soundFixture.mjs';

const DEFAULT_PLACE = 'Music / MPC / Expansions / Format Exports';

function testEngineBinary() {
  const candidates = [process.env.TESSALOOP_TEST_ENGINE_BIN];
  const plain = engineBinary();
  if (plain) candidates.push(join(dirname(plain), 'tessaloop-test-engine'));
  return candidates.filter(Boolean).find((p) => existsSync(p));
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
let openLog;
let engineEnv;
const pageErrors = [];

const api = async (path, body, method) => {
  const response = await fetch(`http://127.0.0.1:${enginePort}${path}`, {
    method: method ?? (body === undefined ? 'GET' : 'POST'),
    headers: { 'Content-Type': 'application/json' },
    body: body === undefined ? undefined : JSON.stringify(body),
  });
  return response.json();
};
const shot = (name) => page.screenshot({ path: join(ARTEFACTS, `formats-${name}.png`), fullPage: true });
const script = (...answers) => writeFileSync(dialogScript, JSON.stringify(answers));
const run = (cmd, args) => execFileSync(cmd, args, { encoding: 'utf8' });
const soxi = (file) => ({ rate: run('soxi', ['-r', file]).trim(), bits: run('soxi', ['-b', file]).trim(), channels: run('soxi', ['-c', file]).trim() });
const python = (code, ...args) => JSON.parse(run('python3', ['-c', code, ...args]));


// sox-made one-shots, in the formats producers have: 48 kHz 24-bit stereo,
// 44.1 kHz mono, 96 kHz 16-bit.
function writeSounds(folder) {
  mkdirSync(folder, { recursive: true });
  const made = [
    ['Kick_Deep.wav', ['-r', '48000', '-b', '24', '-c', '2'], ['synth', '0.4', 'sine', '60']],
    ['Snare_Crack.wav', ['-r', '44100', '-b', '16', '-c', '1'], ['synth', '0.3', 'pinknoise']],
    ['Hat_Closed.wav', ['-r', '96000', '-b', '16', '-c', '2'], ['synth', '0.1', 'whitenoise']],
    ['Clap_Wide.wav', ['-r', '44100', '-b', '24', '-c', '1'], ['synth', '0.2', 'brownnoise']],
    ['Perc_Extra.wav', ['-r', '22050', '-b', '16', '-c', '1'], ['synth', '0.2', 'square', '400']],
  ];
  return made.map(([name, format, effect]) => {
    const path = join(folder, name);
    run('sox', ['-n', ...format, path, ...effect, 'vol', '0.5']);
    return path;
  });
}

const confirmWrite = async () => {
  const dialog = page.getByRole('alertdialog');
  await dialog.waitFor();
  const text = await dialog.innerText();
  await dialog.getByRole('button', { name: 'I understand, transfer kit' }).click();
  return text;
};

const formatsView = () => page.getByTestId('kit-formats-view');
const exportPanel = () => formatsView().getByRole('region', { name: 'Export kit to chosen format' });
const chooseDestination = (id) => page.getByRole('combobox', { name: 'Kit destination' }).selectOption(id);
const listedNames = () => formatsView().getByRole('list', { name: 'Kit sounds' }).locator('li button[title]').allInnerTexts();

// The saved line as it must read for a folder: every name in it, folders
// ending in "/", and nothing else (the engine's hidden record of the folder
// is not a file of the kit).
const savedFor = (folder) =>
  `Saved · ${readdirSync(folder, { withFileTypes: true })
    .filter((e) => e.name !== '.tessaloop-files')
    .map((e) => e.name + (e.isDirectory() ? '/' : ''))
    .sort()
    .join(', ')}`;

async function exportFor(name) {
  await exportPanel().getByRole('button', { name: `Export for ${name}` }).click();
  const asked = await confirmWrite();
  const saved = exportPanel().getByText(/^Saved · /);
  await saved.waitFor({ timeout: 60000 });
  return { asked, saved: await saved.innerText(), folder: await exportPanel().getByTestId('export-folder').innerText() };
}

before(async () => {
  mkdirSync(ARTEFACTS, { recursive: true });
  work = mkdtempSync(join(tmpdir(), 'tess-e2e-formats-'));
  dialogScript = join(work, 'dialogs.json');
  script();
  // what the engine opens lands in a log instead of a file manager
  const bin = join(work, 'bin');
  mkdirSync(bin);
  openLog = join(work, 'opened.log');
  writeFileSync(join(bin, 'xdg-open'), `#!/bin/sh\nprintf '%s\\n' "$*" >> '${openLog}'\n`);
  chmodSync(join(bin, 'xdg-open'), 0o755);
  engineEnv = { TESSALOOP_DIALOG_SCRIPT: dialogScript, PATH: `${bin}:${process.env.PATH}` };
  writeSoundCollection(join(work, 'Library'));

  ({ enginePort, server, browser, engine } = await startStudio(binary, engineEnv));
  if (binary) {
    model = await startFakeKitModel('Format Night Kit');
    page = await browser.context.newPage();
    page.on('pageerror', (e) => pageErrors.push(e.message));
    await page.addInitScript(() => localStorage.setItem('mpc_pad_topography_onboarded_v1', 'true'));
    await page.goto(UI);
    await agree(page);
  }
});

after(async () => {
  await tearDown({ pages: [page], fakes: [model], engine, browser, server, folder: work });
});

describe('kit destinations and kit-format packages', { skip: binary ? false : 'the test engine binary is not built' }, () => {
  let sounds;
  let liveFolder;
  let op1Folder;

  test('the selector lists the engine\'s sixteen destinations in order under the three groups', async () => {
    const served = await api('/api/kit-formats');
    const shown = await page.getByRole('combobox', { name: 'Kit destination' }).evaluate((select) =>
      [...select.querySelectorAll('optgroup')].flatMap((g) => [...g.querySelectorAll('option')].map((o) => [g.label, o.value, o.textContent])),
    );
    assert.equal(shown.length, 16);
    assert.deepEqual(
      shown,
      served.formats.map((f) => [f.group, f.id, f.name]),
    );
    assert.deepEqual([...new Set(shown.map(([group]) => group))], ['Hardware', 'DAWs', 'Phone and tablet']);
  });

  test('sounds from the file chooser, named, reordered and one removed, go out as Live, OP-1 and MPC packages', async () => {
    sounds = writeSounds(join(work, 'Sounds'));
    const out = join(work, 'Exports');
    mkdirSync(out);
    await page.getByRole('button', { name: 'Kit formats', exact: true }).click();
    await formatsView().getByText('Start with a few good sounds.').waitFor();
    script({ paths: sounds });
    await formatsView().getByRole('button', { name: /Add sounds/ }).click();
    await formatsView().getByText('Perc_Extra.wav').waitFor();
    await formatsView().getByLabel('Kit name').fill('Night Formats');
    await formatsView().getByRole('button', { name: 'Move sound 3 up' }).click();
    await formatsView().getByRole('button', { name: 'Remove sound 5' }).click();
    assert.deepEqual(await listedNames(), ['Kick_Deep.wav', 'Hat_Closed.wav', 'Snare_Crack.wav', 'Clap_Wide.wav']);
    assert.equal(await formatsView().getByTestId('sound-count').innerText(), '4 / 128');
    assert.equal(await formatsView().getByRole('button', { name: 'Move sound 1 up' }).isDisabled(), true);
    assert.equal(await formatsView().getByRole('button', { name: 'Move sound 4 down' }).isDisabled(), true);

    // Ableton Live: 44.1 kHz 16-bit WAVs in the list's order, the three text files
    await chooseDestination('live');
    await exportPanel().getByLabel('Output folder').fill(out);
    const live = await exportFor('Ableton Live');
    assert.equal(live.saved, 'Saved · IMPORT.txt, Samples/, kit.json, pad-map.csv');
    assert.match(live.asked, new RegExp(`Writing kit data to ${out.replace(/[.*+?^${}()|[\]\\]/g, '\\$&')}`));
    liveFolder = live.folder;
    assert.equal(dirname(liveFolder), out);
    const wavs = readdirSync(join(liveFolder, 'Samples')).sort();
    assert.deepEqual(wavs, ['001_Kick_Deep.wav', '002_Hat_Closed.wav', '003_Snare_Crack.wav', '004_Clap_Wide.wav']);
    for (const wav of wavs) assert.deepEqual({ ...soxi(join(liveFolder, 'Samples', wav)), channels: undefined }, { rate: '44100', bits: '16', channels: undefined });
    assert.equal(soxi(join(liveFolder, 'Samples', wavs[0])).channels, '2');
    const manifest = python('import json,sys; print(json.dumps(json.load(open(sys.argv[1]))))', join(liveFolder, 'kit.json'));
    assert.deepEqual(manifest.pads.map((p) => p.name), ['Kick_Deep', 'Hat_Closed', 'Snare_Crack', 'Clap_Wide']);
    assert.equal(manifest.kit_name, 'Night Formats');
    const rows = python('import csv,sys,json; print(json.dumps(list(csv.reader(open(sys.argv[1])))))', join(liveFolder, 'pad-map.csv'));
    assert.deepEqual(rows[0], ['slot', 'bank', 'pad', 'suggested_midi_note', 'file']);
    assert.deepEqual(rows[2], ['2', '1', '2', '37', 'Samples/002_Hat_Closed.wav']);
    assert.equal(readFileSync(join(liveFolder, 'IMPORT.txt'), 'utf8').split('\n')[0], 'Night Formats — Ableton Live');

    // the same export again lands beside the first
    await exportPanel().getByRole('button', { name: 'Export for Ableton Live' }).click();
    await confirmWrite();
    await waitUntil(async () => (await exportPanel().getByTestId('export-folder').innerText().catch(() => '')) !== liveFolder, 'a second folder');
    const second = await exportPanel().getByTestId('export-folder').innerText();
    assert.equal(dirname(second), out);
    assert.ok(existsSync(join(liveFolder, 'kit.json')) && existsSync(join(second, 'kit.json')));

    // OP-1: mono AIFF
    await chooseDestination('op1');
    assert.equal(await exportPanel().getByText(/^Saved · /).count(), 0, 'another destination hides the old result');
    assert.match(await exportPanel().innerText(), /mono AIFF · up to 128 sounds · 12s per sound\./);
    const op1 = await exportFor('OP-1');
    op1Folder = op1.folder;
    assert.equal(op1.saved, savedFor(op1Folder));
    for (const aif of readdirSync(join(op1Folder, 'Samples')))
      assert.deepEqual(soxi(join(op1Folder, 'Samples', aif)), { rate: '44100', bits: '16', channels: '1' }, aif);

    // MPC Standalone: the drum program is gzip, the expansion file well-formed XML
    await chooseDestination('mpc');
    const mpc = await exportFor('MPC Standalone');
    // The kit view names the files that were written: a .xtd, and no .xpm where none was.
    assert.equal(mpc.saved, savedFor(mpc.folder));
    assert.match(mpc.saved, /\.xtd/);
    const files = readdirSync(mpc.folder);
    if (!files.some((f) => f.endsWith('.xpm'))) assert.doesNotMatch(mpc.saved, /XPM|\.xpm/);
    const xtd = files.find((f) => f.endsWith('.xtd'));
    assert.ok(xtd, files.join(', '));
    run('gzip', ['-t', join(mpc.folder, xtd)]);
    run('xmllint', ['--noout', join(mpc.folder, 'Expansion.xml')]);
    const mpcPads = python('import json,sys; print(json.dumps(json.load(open(sys.argv[1]))["pads"]))', join(mpc.folder, 'kit.json'));
    assert.deepEqual(mpcPads.map((p) => p.file), [
      'Night Formats_[TrackData]/001_Kick_Deep.wav',
      'Night Formats_[TrackData]/002_Hat_Closed.wav',
      'Night Formats_[TrackData]/003_Snare_Crack.wav',
      'Night Formats_[TrackData]/004_Clap_Wide.wav',
    ]);
    await shot('exported');
  });

  test('an empty output folder names the default place and writes there; "Open exported kit" opens it', async () => {
    await exportPanel().getByLabel('Output folder').fill('');
    const done = await exportFor('MPC Standalone');
    assert.match(done.asked, new RegExp(`Writing kit data to ${DEFAULT_PLACE}`));
    assert.equal(dirname(done.folder), join(engine.home, 'Music', 'MPC', 'Expansions', 'Format Exports'));
    assert.ok(existsSync(join(done.folder, 'kit.json')));
    await exportPanel().getByRole('button', { name: 'Open exported kit' }).click();
    const opened = await waitUntil(() => existsSync(openLog) && readFileSync(openLog, 'utf8'), 'the stand-in file manager');
    assert.deepEqual(opened.trim().split('\n'), [done.folder]);
  });

  test('an engine refusal shows its message', async () => {
    script({ paths: [...sounds, ...sounds, ...sounds] });
    await formatsView().getByRole('button', { name: /Add sounds/ }).click();
    await formatsView().getByText('04', { exact: true }).waitFor();
    await waitUntil(async () => (await formatsView().getByTestId('sound-count').innerText()) === '19 / 128', '19 sounds');
    await exportPanel().getByRole('button', { name: 'Export for MPC Standalone' }).click();
    await confirmWrite();
    const alert = exportPanel().getByRole('alert');
    await alert.waitFor({ timeout: 30000 });
    assert.equal(
      await alert.innerText(),
      'For MPCe quadrants, use the existing MPC builder. This portable kit builder supports up to 16 MPC pads.',
    );
    await shot('refused');
  });

  test('import by path and by the folder chooser: sounds and name come back, the destination follows the package and survives a reload', async () => {
    const details = formatsView().locator('details');
    if (!(await details.evaluate((d) => d.open))) await details.locator('summary').click();
    await formatsView().getByRole('textbox', { name: 'Kit folder path' }).fill(liveFolder);
    await formatsView().getByRole('button', { name: 'Open', exact: true }).click();
    await waitUntil(async () => (await formatsView().getByTestId('sound-count').innerText()) === '4 / 128', 'the imported kit');
    assert.deepEqual(await listedNames(), ['001_Kick_Deep.wav', '002_Hat_Closed.wav', '003_Snare_Crack.wav', '004_Clap_Wide.wav']);
    assert.equal(await formatsView().getByLabel('Kit name').inputValue(), 'Night Formats');
    assert.equal(await page.getByRole('combobox', { name: 'Kit destination' }).inputValue(), 'live');
    await page.reload();
    await page.getByTestId('topbar-title').waitFor();
    assert.equal(await page.getByRole('combobox', { name: 'Kit destination' }).inputValue(), 'live');
    assert.equal(await page.evaluate(() => localStorage.getItem('kit-format')), 'live');

    await page.getByRole('button', { name: 'Kit formats', exact: true }).click();
    script({ paths: [op1Folder] });
    await formatsView().getByRole('button', { name: /Open kit folder/ }).click();
    await formatsView().getByText('001_Kick_Deep.aif').waitFor();
    assert.deepEqual(await listedNames(), ['001_Kick_Deep.aif', '002_Hat_Closed.aif', '003_Snare_Crack.aif', '004_Clap_Wide.aif']);
    // the chosen folder fills the path field, folded away or not
    assert.equal(await formatsView().locator('input[aria-label="Kit folder path"]').inputValue(), op1Folder);
    assert.equal(await page.getByRole('combobox', { name: 'Kit destination' }).inputValue(), 'op1');
  });

  test('120 sounds and 20 more keep 128 with the error text', async () => {
    const many = join(work, 'Many');
    mkdirSync(many);
    const paths = Array.from({ length: 140 }, (_, i) => {
      const path = join(many, `Tick_${String(i + 1).padStart(3, '0')}.wav`);
      copyFileSync(sounds[2], path);
      return path;
    });
    script({ paths: paths.slice(0, 116) }, { paths: paths.slice(116) });
    await formatsView().getByRole('button', { name: /Add sounds/ }).click();
    await waitUntil(async () => (await formatsView().getByTestId('sound-count').innerText()) === '120 / 128', '120 sounds');
    await formatsView().getByRole('button', { name: /Add sounds/ }).click();
    await waitUntil(async () => (await formatsView().getByTestId('sound-count').innerText()) === '128 / 128', '128 sounds');
    assert.equal(
      await formatsView().getByRole('alert').innerText(),
      'Only the first 128 sounds were added. Create a second kit for the rest.',
    );
    const names = await listedNames();
    assert.equal(names[127], 'Tick_124.wav');
    await shot('capped');
  });
});

const SESSION_KEY = 'mpc_active_kit_session';
const session = () => page.evaluate((key) => JSON.parse(sessionStorage.getItem(key) ?? 'null'), SESSION_KEY);
const studio = () => page.getByRole('dialog', { name: 'Pad Topography Preset Studio' });
const studioMessage = () => studio().getByTestId('studio-message').innerText();
const storedLayouts = () => page.evaluate(() => JSON.parse(localStorage.getItem('mpc_pad_topography_presets_v1') ?? '[]'));

// From the start view to a kit built from the library for a Trap direction by
// the fake model; `zones` asks for the 64-zone mode on the way.
async function trapKit({ zones = false } = {}) {
  await page.getByRole('button', { name: 'Make a kit' }).click();
  await trapKitFromTheLibrary(page, model.baseUrl, { setupDialog: false, zones });
  await page.getByTestId('generate-view').getByRole('button', { name: /Construct Kit/ }).click();
  await page.getByTestId('kit-view').waitFor({ timeout: 90000 });
  return session();
}

async function addLibrary() {
  const added = await api('/api/library/add-path', { path: join(work, 'Library') });
  assert.equal(added?.status, 'ok', JSON.stringify(added));
}

describe('kits from the generate view and the pad-layout studio', { skip: binary ? false : 'the test engine binary is not built' }, () => {
  let layoutId;

  test('a 64-zone kit offers its quadrant sounds to Ableton Live, not to the MPC; ticked, 64 WAVs come out', async () => {
    await addLibrary();
    const kit = await trapKit({ zones: true });
    assert.equal(kit.selected_samples.length, 16);
    assert.equal(kit.quadrant_samples.length, 64);
    const panel = page.getByTestId('generate-view').getByRole('region', { name: 'Export kit to chosen format' });
    await chooseDestination('mpc');
    await panel.getByRole('heading', { name: 'Take this kit to MPC Standalone' }).waitFor();
    assert.equal(await panel.getByRole('checkbox').count(), 0);
    assert.match(await panel.innerText(), /XTD \+ XPM expansion · 16 sounds/);
    await chooseDestination('live');
    const includeAll = panel.getByRole('checkbox', { name: 'Include all 64 quadrant sounds as separate samples' });
    await includeAll.check();
    assert.match(await panel.innerText(), /WAV sample-import package · 64 sounds/);
    const out = join(work, 'Zones');
    mkdirSync(out);
    await panel.getByLabel('Output folder').fill(out);
    await panel.getByRole('button', { name: 'Export for Ableton Live' }).click();
    await confirmWrite();
    await panel.getByText('Saved · IMPORT.txt, Samples/, kit.json, pad-map.csv').waitFor({ timeout: 90000 });
    const folder = await panel.getByTestId('export-folder').innerText();
    const wavs = readdirSync(join(folder, 'Samples')).filter((f) => f.endsWith('.wav'));
    assert.equal(wavs.length, 64);
    await shot('zones');
  });

  test('the studio from the kit view\'s badge: fork, drag, swap, one-click cell, save, activate, duplicate and delete', async () => {
    await page.getByTestId('kit-view').getByRole('button', { name: /64-Cell Pad Studio/ }).click();
    await studio().waitFor();
    await studio().getByText('⚡ Built-in Template (Edits auto-fork to Custom)').waitFor();
    await studio().getByRole('textbox', { name: 'Preset name' }).fill('Snare First');
    await studio().getByText('✓ Custom User Layout (Fully Editable)').waitFor();

    await page.dragAndDrop('[data-testid="pad-card-3"]', '[data-testid="pad-card-4"]');
    assert.equal(await studioMessage(), '⇄ Swapped Pad 3 (Clap) with Pad 4 (Bass)!');
    await studio().getByTestId('pad-card-1').getByRole('button').first().click();
    await studio().getByTitle('Swap Pad 1 with Pad 2 (Snare)').click();
    assert.equal(await studioMessage(), '⇄ Swapped Pad 1 (Kick) with Pad 2 (Snare)!');
    await studio().locator('[title^="Pad 16 Rectangle L2 "]').click();
    await studio().getByRole('complementary', { name: 'Cell detail' }).getByRole('button', { name: 'FX Sweep', exact: true }).click();
    assert.equal(await studioMessage(), '✓ Assigned FX to Pad 16 → Cell L2!');
    assert.match(await studio().locator('[title^="Pad 16 Rectangle L2 "]').innerText(), /FX/);
    await shot('studio-edited');

    await studio().getByRole('button', { name: 'Save 64-Cell Layout' }).click();
    await studio().getByText('Saved preset "Snare First" successfully!').waitFor();
    const engineList = await api('/api/pad-presets');
    const saved = engineList.presets.find((p) => p.name === 'Snare First');
    assert.ok(saved, engineList.presets.map((p) => p.name).join(', '));
    layoutId = saved.id;
    assert.match(layoutId, /^user-preset-\d+$/);
    assert.deepEqual(saved.slots.slice(0, 4).map((s) => s.category), ['Snare', 'Kick', 'Bass', 'Clap']);
    assert.deepEqual((await storedLayouts()).map((p) => p.id), [layoutId]);

    const sidebar = studio().getByRole('complementary', { name: 'Presets' });
    await sidebar.getByText('Snare First', { exact: true }).click();
    await studio().getByRole('button', { name: 'Set as Active Default' }).click();
    await studio().getByText('"Snare First" is now the active default pad layout!').waitFor();
    assert.equal((await api('/api/pad-presets')).active_id, layoutId);
    await studio().getByRole('button', { name: 'Active Default Layout' }).waitFor();

    await studio().getByRole('button', { name: 'Duplicate' }).click();
    assert.equal(await studioMessage(), 'Duplicated as "Snare First (Copy)". Click Save to persist!');
    await studio().getByRole('button', { name: 'Save 64-Cell Layout' }).click();
    await studio().getByText('Saved preset "Snare First (Copy)" successfully!').waitFor();
    assert.ok((await api('/api/pad-presets')).presets.some((p) => p.name === 'Snare First (Copy)'));
    assert.deepEqual((await storedLayouts()).map((p) => p.name), ['Snare First', 'Snare First (Copy)']);

    await sidebar.getByText('Snare First (Copy)', { exact: true }).click();
    await studio().getByRole('button', { name: 'Delete', exact: true }).click();
    const question = page.getByRole('alertdialog');
    assert.match(await question.innerText(), /Delete the preset "Snare First \(Copy\)"\?/);
    await question.getByRole('button', { name: 'Delete preset' }).click();
    await studio().getByText('Preset deleted.').waitFor();
    assert.equal((await api('/api/pad-presets')).presets.some((p) => p.name === 'Snare First (Copy)'), false);
    assert.deepEqual((await storedLayouts()).map((p) => p.name), ['Snare First']);
    await studio().getByRole('button', { name: 'Exit to Studio', exact: true }).click();
    await studio().waitFor({ state: 'detached' });
  });

  test('after an engine restart the stored layout is activated from the start view, and the next kit follows it', async () => {
    await engine.stop();
    engine = await startEngine(binary, enginePort, engineEnv);
    assert.equal((await api('/api/pad-presets')).active_id, 'mpc-standard');
    await addLibrary();
    await page.getByRole('button', { name: 'Make a kit' }).click();
    await page.getByTestId('start-view').getByRole('button', { name: 'Customize (64-Cell)' }).click();
    await studio().waitFor();
    await studio().getByRole('complementary', { name: 'Presets' }).getByText('Snare First', { exact: true }).click();
    await studio().getByRole('button', { name: 'Set as Active Default' }).click();
    await studio().getByText('"Snare First" is now the active default pad layout!').waitFor();
    const engineSide = await api('/api/pad-presets');
    assert.equal(engineSide.active_id, layoutId);
    assert.equal(engineSide.active_preset.slots[0].category, 'Snare');
    await studio().getByTitle('Close (Esc)').click();

    const kit = await trapKit();
    const pad = (i) => kit.selected_samples.find((s) => s.pad_index === i);
    assert.match(pad(0).filename, /snare/i, JSON.stringify(pad(0)));
    assert.match(pad(1).filename, /kick/i, JSON.stringify(pad(1)));
    await shot('layout-kit');
    assert.deepEqual(pageErrors, []);
  });
});
