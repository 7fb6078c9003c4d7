// Packaging a collection in Chromium against the built UI and the real engine:
// a folder of three generated kits scanned and converted into expansions with
// the progress polled to its end, revealed through a recording xdg-open, a
// build cancelled while the engine is held on a file of its second kit, the
// cover card (a picked square checked by pixel, a folder, an upload, a native
// drop while another view is shown, the built-in and a fake Stable Diffusion
// server with its fall-back), and a four-kit pack from a library of generated
// sounds. Screenshots of both modes are kept in test-results/e2e.
import { after, before, describe, test } from 'node:test';
import assert from 'node:assert/strict';
import { execFileSync, spawn } from 'node:child_process';
import { chmodSync, existsSync, mkdirSync, mkdtempSync, readdirSync, readFileSync, writeFileSync } from 'node:fs';
import { tmpdir } from 'node:os';
import { join } from 'node:path';
import { createInterface } from 'node:readline';
import { agree, ARTEFACTS, engineBinary, startFakeImageServer, startStudio, tearDown, UI, waitUntil } from './harness.mjs';
import { addToTheLibrary } from './kitFakes.mjs';
import { writeSoundCollection } from './soundFixture.mjs';

const binary = engineBinary();
let server;
let browser;
let engine;
let images;
let hold;
let page;
let work;
let api;
let openLog;
let target;
const pageErrors = [];
// Every request the page sent to the engine, in order.
const calls = [];

const view = () => page.locator('[data-view="builder"]');
const openBuilder = () => page.getByRole('navigation', { name: 'Studio' }).getByRole('button', { name: 'Package a collection' }).click();
const modeTab = (name) => view().getByRole('tab', { name, exact: true }).or(view().getByRole('button', { name, exact: true }));
const lastCall = (path) => calls.filter((c) => c.path === path).at(-1);
const engineReply = (path) => page.waitForResponse((r) => new URL(r.url()).pathname === path, { timeout: 60000 });
const convert = (args) => execFileSync('/usr/bin/convert', args, { encoding: 'utf8' });
// Whether a picture's pixel is the colour, within what JPEG leaves of it.
function assertColour(file, x, y, [r, g, b], what) {
  const shown = convert([file, '-format', `%[fx:int(255*p{${x},${y}}.r)] %[fx:int(255*p{${x},${y}}.g)] %[fx:int(255*p{${x},${y}}.b)]`, 'info:']);
  const near = shown.split(' ').map(Number).every((v, i) => Math.abs(v - [r, g, b][i]) <= 16);
  assert.ok(near, `${what ?? ''} ${x},${y}: ${shown}, wanted ${r} ${g} ${b}`);
}
const identify = (file) => execFileSync('identify', ['-format', '%w %h %m', file], { encoding: 'utf8' });
const BLUE = [0, 0, 255];
const MAGENTA = [255, 0, 255];
const CYAN = [0, 255, 255];
const YELLOW = [255, 255, 0];
const LIME = [0, 255, 0];
const WHITE = [255, 255, 255];

// The write confirmation: its text, then consent.
async function confirmWrite() {
  const dialog = page.getByRole('alertdialog');
  await dialog.waitFor();
  const text = await dialog.innerText();
  await dialog.getByRole('button', { name: 'I understand, transfer kit' }).click();
  await dialog.waitFor({ state: 'detached' });
  return text;
}

// A short sine as a 16-bit WAV file, written by sox.
function tone(path, hz) {
  mkdirSync(join(path, '..'), { recursive: true });
  execFileSync('sox', ['-n', '-r', '44100', '-b', '16', '-c', '1', path, 'synth', '0.2', 'sine', String(hz), 'fade', '0', '0.2', '0.15']);
}

// A standard MIDI file of one empty track.
function midi(path) {
  const head = Buffer.from([0x4d, 0x54, 0x68, 0x64, 0, 0, 0, 6, 0, 0, 0, 1, 0, 96]);
  const track = Buffer.from([0x4d, 0x54, 0x72, 0x6b, 0, 0, 0, 4, 0, 0xff, 0x2f, 0]);
  writeFileSync(path, Buffer.concat([head, track]));
}

// Three kits as producers keep them: one with a legacy program and a MIDI
// pattern, one with two programs over a sample folder, one of bare sounds
// with an old Expansion.xml; and a picture beside them for the bundle.
const KITS = [
  { name: 'Boom Bap Dusties', samples: 5, programs: 1, midi: 1 },
  { name: 'Midnight Trap', samples: 4, programs: 2, midi: 0 },
  { name: 'Vinyl Shots', samples: 3, programs: 0, midi: 0 },
];
function writeKits(source) {
  const boom = join(source, 'Boom Bap Dusties');
  ['Kick_Dusty', 'Snare_Crack', 'Hat_Closed', 'Hat_Open', 'Clap_Wide'].forEach((n, i) => tone(join(boom, `${n}.wav`), 60 + i * 110));
  writeFileSync(join(boom, 'Boom Bap Dusties.xpm'), '<MPCVObject><Program type="Drum"><ProgramName>Boom Bap Dusties</ProgramName></Program></MPCVObject>\n');
  midi(join(boom, 'Groove 90.mid'));
  const trap = join(source, 'Midnight Trap');
  ['808_Long', 'Kick_Hard', 'Snare_Roll', 'Hat_Tick'].forEach((n, i) => tone(join(trap, 'Samples', `${n}.wav`), 45 + i * 150));
  for (const p of ['Midnight Trap.xpm', 'Midnight Trap Alt.xpm'])
    writeFileSync(join(trap, p), '<MPCVObject><Program type="Drum"><ProgramName>Midnight Trap</ProgramName></Program></MPCVObject>\n');
  const vinyl = join(source, 'Vinyl Shots');
  ['Vinyl_Kick', 'Vinyl_Snare', 'Vinyl_Hat'].forEach((n, i) => tone(join(vinyl, `${n}.wav`), 70 + i * 200));
  writeFileSync(join(vinyl, 'Expansion.xml'), '<?xml version="1.0"?>\n<expansion><title>Old Shots</title><img>old.jpg</img></expansion>\n');
  convert(['-size', '64x64', 'xc:orange', join(source, 'bundle.jpg')]);
}

// Holds write leases on files so that whoever opens them waits until the
// holder lets go (or the kernel's lease-break time passes). Prints HELD once
// the leases are taken and OPENED when the first opener is waiting; a line
// on stdin releases them.
const HOLD = `
import fcntl, os, signal, sys
def opened(*a):
    print("OPENED", flush=True)
    signal.signal(signal.SIGIO, lambda *a: None)
signal.signal(signal.SIGIO, opened)
fds = []
for p in sys.argv[1:]:
    fd = os.open(p, os.O_RDONLY)
    fcntl.fcntl(fd, fcntl.F_SETLEASE, fcntl.F_WRLCK)
    fds.append(fd)
print("HELD", flush=True)
sys.stdin.readline()
for fd in fds:
    fcntl.fcntl(fd, fcntl.F_SETLEASE, fcntl.F_UNLCK)
    os.close(fd)
`;

function holdFiles(paths) {
  const child = spawn('python3', ['-c', HOLD, ...paths], { stdio: ['pipe', 'pipe', 'inherit'] });
  const seen = new Set();
  let waiters = [];
  createInterface({ input: child.stdout }).on('line', (l) => {
    seen.add(l.trim());
    waiters.filter((w) => seen.has(w.line)).forEach((w) => w.resolve());
  });
  // a holder that could not take its leases ends, and nothing waits for it
  const exited = new Promise((r) =>
    child.on('exit', (code) => {
      waiters.forEach((w) => seen.has(w.line) || w.reject(new Error(`the file holder ended (${code}) before ${w.line}`)));
      waiters = [];
      r();
    }),
  );
  const until = (line) => {
    if (seen.has(line)) return Promise.resolve();
    if (child.exitCode !== null) return Promise.reject(new Error(`the file holder ended before ${line}`));
    return new Promise((resolve, reject) => waiters.push({ line, resolve, reject }));
  };
  return {
    until,
    release: () => child.stdin.end('\n'),
    async stop() {
      if (child.exitCode === null) child.kill();
      await exited;
    },
  };
}

// The cover preview's picture once it has loaded: its natural size and the
// file it shows.
async function coverPreview() {
  const img = view().getByRole('img', { name: 'Expansion Package Cover' });
  await img.waitFor();
  return img.evaluate(
    (el) =>
      new Promise((resolve) => {
        const done = () => resolve({ width: el.naturalWidth, height: el.naturalHeight, src: el.src });
        if (el.complete && el.naturalWidth > 0) done();
        else el.addEventListener('load', done, { once: true });
      }),
  );
}

const fileOf = (src) => new URL(src).searchParams.get('filepath');
// The cover an expansion folder's Expansion.xml names, once xmllint accepts the file.
function expansionCover(folder) {
  const xml = join(folder, 'Expansion.xml');
  execFileSync('xmllint', ['--noout', xml]);
  return join(folder, /<img>([^<]+)<\/img>/.exec(readFileSync(xml, 'utf8'))[1]);
}

before(async () => {
  if (!binary) return;
  mkdirSync(ARTEFACTS, { recursive: true });
  work = mkdtempSync(join(tmpdir(), 'tess-e2e-pack-'));
  writeKits(join(work, 'Kits'));

  // The cancel case: a small kit first by name, then one whose two sounds
  // are held, so the build waits on the second kit for as long as the test
  // needs and the cancel always lands while it copies.
  const held = join(work, 'Held');
  tone(join(held, 'A Small', 'Kick.wav'), 60);
  writeFileSync(join(held, 'A Small', 'A Small.xpm'), '<MPCVObject/>\n');
  tone(join(held, 'B Held', 'One', 'Snare.wav'), 200);
  tone(join(held, 'B Held', 'Two', 'Clap.wav'), 300);

  // The failure case: a good kit, and one with a named pipe where a sound
  // should be, which no copy can read.
  const broken = join(work, 'Broken');
  tone(join(broken, 'Good', 'Kick.wav'), 80);
  tone(join(broken, 'Piped', 'Snare.wav'), 240);
  execFileSync('mkfifo', [join(broken, 'Piped', 'pipe.wav')]);

  // Red on the left 400 columns, blue on the right 800: only the square at
  // the far right is all blue.
  convert(['-size', '400x800', 'xc:red', '-size', '800x800', 'xc:blue', '+append', join(work, 'wide.png')]);
  // Magenta on the left 300 columns, cyan on the right 600.
  convert(['-size', '300x600', 'xc:magenta', '-size', '600x600', 'xc:cyan', '+append', join(work, 'upload.png')]);
  mkdirSync(join(work, 'Cover Folder'));
  convert(['-size', '600x400', 'xc:yellow', join(work, 'Cover Folder', 'cover.png')]);
  convert(['-size', '300x300', 'xc:red', join(work, 'Cover Folder', 'another.png')]);
  convert(['-size', '640x640', 'xc:lime', join(work, 'drop.png')]);
  convert(['-size', '500x500', 'xc:white', join(work, 'pack.png')]);
  convert(['-size', '512x512', 'xc:magenta', join(work, 'sd.png')]);
  writeSoundCollection(join(work, 'Library'));

  // What the engine opens lands in a log instead of a file manager.
  const bin = join(work, 'bin');
  mkdirSync(bin);
  openLog = join(work, 'opened.log');
  writeFileSync(join(bin, 'xdg-open'), `#!/bin/sh\nprintf '%s\\n' "$*" >> '${openLog}'\n`);
  chmodSync(join(bin, 'xdg-open'), 0o755);

  images = await startFakeImageServer(
    {
      '/sd/sdapi/v1/sd-models': { json: [{ title: 'dream.safetensors' }, { title: 'other.ckpt' }] },
      '/sd/sdapi/v1/options': { json: { sd_model_checkpoint: 'dream.safetensors' } },
      '/sd/sdapi/v1/txt2img': { json: { images: [`@b64:${join(work, 'sd.png')}`] } },
      '/broken/sdapi/v1/txt2img': { status: 500, body: 'out of memory' },
    },
    work,
  );
  const { enginePort, ...started } = await startStudio(binary, {
    PATH: `${bin}:${process.env.PATH}`,
    SD_WEBUI_URL: `http://127.0.0.1:${images.port}/sd`,
    COMFYUI_URL: 'http://127.0.0.1:9',
    LOCAL_IMAGE_API_URL: 'http://127.0.0.1:9',
  });
  ({ server, browser, engine } = started);
  api = `http://127.0.0.1:${enginePort}`;
  await addToTheLibrary(enginePort, join(work, 'Library'));
  target = (await (await fetch(`${api}/api/default-output-dir`)).json()).path;

  page = await browser.context.newPage();
  page.on('pageerror', (e) => pageErrors.push(e.message));
  page.on('request', (r) => {
    const url = new URL(r.url());
    if (url.port !== String(enginePort)) return;
    calls.push({ method: r.method(), path: url.pathname, query: url.searchParams, body: r.postData(), type: r.headers()['content-type'] });
  });
  await page.addInitScript(() => {
    localStorage.setItem('mpc_pad_topography_onboarded_v1', 'true');
    // What the desktop shell injects, reduced to its event facility.
    const handlers = new Set();
    window.__TESSALOOP_SHELL__ = {
      event: {
        listen: async (name, handler) => {
          const entry = [name, handler];
          handlers.add(entry);
          return () => handlers.delete(entry);
        },
      },
      __emit: (name, payload) => [...handlers].filter(([n]) => n === name).forEach(([, h]) => h({ event: name, id: 1, payload })),
    };
  });
  await page.goto(UI);
  await agree(page);
});

after(async () => {
  await tearDown({ pages: [page], fakes: [hold, images], engine, browser, server, folder: work });
});

describe('packaging a collection', { skip: binary ? false : 'the engine binary is not built' }, () => {
  test('typing the source lists its kits; the destination is the default expansions folder', async () => {
    await openBuilder();
    await view().getByText('Cratewright', { exact: true }).waitFor();
    const targetField = view().getByLabel('Destination Expansions Folder');
    await waitUntil(async () => (await targetField.inputValue()) === target, 'the default output folder');
    assert.ok(target.startsWith(engine.home), target);
    assert.equal(await view().getByText('No source folder scanned yet.').count(), 1);

    await view().getByPlaceholder('/Path/To/Kits_Folder').fill(join(work, 'Kits'));
    await view().getByText('3 kits detected').waitFor();
    await view().getByText('Detected Kits (3)').waitFor();
    const rows = view().getByTestId('kit-row');
    assert.equal(await rows.count(), 3);
    for (const [i, k] of KITS.entries()) {
      const row = rows.nth(i);
      assert.match(await row.innerText(), new RegExp(k.name));
      assert.match(await row.innerText(), new RegExp(`${k.samples} samples · ${k.programs} programs · ${k.midi} MIDI`));
      assert.match(await row.innerText(), new RegExp(`Kit #${i + 1}`));
    }
    await view().getByText('Bundle Artwork Found: bundle.jpg (will be inherited by packs lacking covers)').waitFor();
  });

  test('a wide picture asks for its square; the engine cover shows the square moved to the right', async () => {
    const field = view().getByPlaceholder('Click Browse or paste/drag image file path here...');
    await field.fill(join(work, 'wide.png'));
    await field.press('Enter');
    const picker = page.getByRole('dialog', { name: 'Choose the square for your cover' });
    await picker.waitFor();
    const slider = picker.getByRole('slider', { name: 'Crop position' });
    assert.equal(await slider.getAttribute('aria-valuetext'), 'Square at 200, 0, 800 pixels');
    const box = await slider.boundingBox();
    const scale = box.width / 1200;
    await page.mouse.click(box.x + 1150 * scale, box.y + 400 * scale);
    assert.equal(await slider.getAttribute('aria-valuetext'), 'Square at 400, 0, 800 pixels');
    const applied = engineReply('/api/builder/apply-artwork');
    await picker.getByRole('button', { name: 'Use this crop' }).click();
    const reply = await (await applied).json();
    await view()
      .getByText("✓ Artwork loaded: 'wide.png' cropped to your square & resized to 1000×1000 JPEG (MPC OS standard)")
      .waitFor();
    const sent = JSON.parse(lastCall('/api/builder/apply-artwork').body);
    assert.deepEqual(sent, { image_path: join(work, 'wide.png'), crop: { x: 400, y: 0, size: 800 } });
    assert.equal(identify(reply.artwork_path), '1000 1000 JPEG');
    for (const [x, y] of [[5, 500], [500, 500], [995, 5]]) assertColour(reply.artwork_path, x, y, BLUE);
    const preview = await coverPreview();
    assert.deepEqual([preview.width, preview.height], [1000, 1000]);
    assert.equal(fileOf(preview.src), reply.artwork_path);
    await view().getByText('✓ Custom Artwork Ready').waitFor();
  });

  test('a quoted folder path is cleaned and sent without a crop; the engine takes its cover image', async () => {
    const folder = join(work, 'Cover Folder');
    const field = view().getByPlaceholder('Click Browse or paste/drag image file path here...');
    await field.fill(`"'${folder}'"`);
    assert.equal(await field.inputValue(), folder);
    const applied = engineReply('/api/builder/apply-artwork');
    await field.press('Enter');
    const reply = await (await applied).json();
    await view().getByText("✓ Artwork loaded: 'Cover Folder' cropped & resized to 1000×1000 JPEG (MPC OS standard)").waitFor();
    assert.equal(await page.getByRole('dialog', { name: 'Choose the square for your cover' }).count(), 0);
    assert.deepEqual(JSON.parse(lastCall('/api/builder/apply-artwork').body), { image_path: folder });
    assertColour(reply.artwork_path, 500, 500, YELLOW);
    assert.equal(fileOf((await coverPreview()).src), reply.artwork_path);
  });

  test('a picture given to the page without a path is uploaded with the square chosen', async () => {
    await view().locator('input[type="file"]').setInputFiles(join(work, 'upload.png'));
    const picker = page.getByRole('dialog', { name: 'Choose the square for your cover' });
    await picker.waitFor();
    await picker.getByRole('button', { name: 'Use this crop' }).click();
    await view().getByText("✓ Dropped 'upload.png': cropped to your square & resized to 1000×1000 JPEG (MPC OS standard)").waitFor();
    const call = lastCall('/api/builder/upload-artwork');
    assert.equal(call.type, 'application/octet-stream');
    assert.deepEqual(Object.fromEntries(call.query), { x: '150', y: '0', size: '600' });
    // the page reads the reply's file through the preview
    const preview = await coverPreview();
    assert.deepEqual([preview.width, preview.height], [1000, 1000]);
    const cover = fileOf(preview.src);
    assertColour(cover, 5, 500, MAGENTA);
    assertColour(cover, 995, 500, CYAN);
  });

  test('Convert builds every kit with the cover, polls to the end and reveals the destination', async () => {
    const cover = fileOf((await coverPreview()).src);
    await view().getByRole('button', { name: 'Convert All Kits to Official MPC Expansions' }).click();
    assert.match(await confirmWrite(), new RegExp(`Writing kit data to ${target}`));
    // Two kits hold legacy drum programs that name no sample: their sounds
    // are on no pad, and the build says so instead of calling itself whole.
    const closing =
      `Converted 3 of 3 kits into official MPC Expansions in ${target}. 2 of the built kits have items missing or left out ` +
      '(see their summaries): Boom Bap Dusties, Midnight Trap.';
    await view().getByText(closing).waitFor({ timeout: 60000 });
    const start = JSON.parse(lastCall('/api/builder/start').body);
    assert.deepEqual(start, {
      source: join(work, 'Kits'),
      target,
      manufacturer: 'Custom',
      overwrite: true,
      browser_naming: true,
      themed_naming: false,
      theme: '',
      artwork_prompts: false,
      pack_type: 'all',
      custom_image_path: cover,
      artwork_choice: 'custom',
    });

    const final = await (await fetch(`${api}/api/builder/status`)).json();
    assert.equal(final.is_running, false);
    await view().getByText('3 / 3 (100%)').waitFor();
    const summaries = view().getByTestId('kit-summary');
    assert.equal(await summaries.count(), 3);
    for (const [i, s] of final.kit_summaries.entries()) {
      const shown = await summaries.nth(i).innerText();
      assert.match(shown, new RegExp(s.display_name ?? s.name));
      assert.match(shown, new RegExp(`${s.samples} samples · ${s.programs} progs · Cover: ${s.artwork_status}`));
    }
    assert.deepEqual(
      final.kit_summaries.map((s) => s.samples),
      KITS.map((k) => k.samples),
    );
    const shownLog = (await view().getByTestId('build-log').locator('li').allInnerTexts()).map((l) => l.replace(/^›\s*/, ''));
    assert.deepEqual(shownLog, final.logs.slice(-15));
    assert.equal(shownLog.at(-1), `Finished with notes: ${closing.slice(closing.indexOf('2 of the built'))}`);
    assert.match(await summaries.nth(0).innerText(), /Kick_Dusty\.wav: on no pad: no program of the kit plays it/);

    for (const k of KITS) {
      const img = expansionCover(join(target, k.name));
      assertColour(img, 5, 500, MAGENTA, k.name);
      assertColour(img, 995, 500, CYAN, k.name);
    }
    await page.screenshot({ path: join(ARTEFACTS, 'pack-builder-convert.png'), fullPage: true });

    await view().getByRole('button', { name: 'Show in Folder' }).click();
    const opened = await waitUntil(() => existsSync(openLog) && readFileSync(openLog, 'utf8'), 'xdg-open');
    assert.equal(opened, `${target}\n`);
    assert.deepEqual(JSON.parse(lastCall('/api/builder/reveal').body), { target_path: target });
  });

  test('a build cancelled during its second kit ends after converting one kit', async () => {
    const held = join(work, 'Held');
    hold = holdFiles([join(held, 'B Held', 'One', 'Snare.wav'), join(held, 'B Held', 'Two', 'Clap.wav')]);
    await hold.until('HELD');
    await view().getByPlaceholder('/Path/To/Kits_Folder').fill(held);
    await view().getByText('2 kits detected').waitFor();
    await view().getByRole('button', { name: 'Convert All Kits to Official MPC Expansions' }).click();
    await confirmWrite();
    // the engine waits on a held sound of the second kit
    await hold.until('OPENED');
    await view().getByText('Kit: B Held', { exact: true }).waitFor();
    await view().getByRole('button', { name: 'Converting Expansions...' }).waitFor();
    const cancelled = engineReply('/api/builder/cancel');
    await view().getByRole('button', { name: 'Cancel Build' }).click();
    assert.equal((await (await cancelled).json()).status, 'cancel_requested');
    assert.equal(lastCall('/api/builder/cancel').body ?? null, null);
    hold.release();
    await view().getByText('Build cancelled after converting 1 kits.').waitFor({ timeout: 60000 });
    assert.equal(await view().getByRole('button', { name: 'Cancel Build' }).count(), 0);
    assert.ok(existsSync(join(target, 'A Small', 'Expansion.xml')));
    assert.equal(existsSync(join(target, 'B Held')), false);
    assert.equal(await view().getByTestId('kit-summary').count(), 1);
  });

  test('a destination inside the source is refused, and a kit that cannot be copied is named as failed', async () => {
    const broken = join(work, 'Broken');
    const out = join(work, 'Broken Out');
    await view().getByPlaceholder('/Path/To/Kits_Folder').fill(broken);
    await view().getByText('2 kits detected').waitFor();
    const destination = view().getByLabel('Destination Expansions Folder');
    await destination.fill(join(broken, 'Expansions'));
    await view().getByRole('button', { name: 'Convert All Kits to Official MPC Expansions' }).click();
    await confirmWrite();
    await view()
      .getByText(`The destination folder ${join(broken, 'Expansions')} is the source kits folder or lies inside it.`, { exact: false })
      .waitFor({ timeout: 60000 });
    assert.equal(existsSync(join(broken, 'Expansions')), false);

    await destination.fill(out);
    await view().getByRole('button', { name: 'Convert All Kits to Official MPC Expansions' }).click();
    await confirmWrite();
    const failures = view().getByTestId('build-failures');
    await failures.waitFor({ timeout: 60000 });
    assert.match(await failures.innerText(), /1 of 2 kits failed/);
    assert.deepEqual(await failures.locator('li').allInnerTexts(), [`Piped: ${join(broken, 'Piped', 'pipe.wav')}: not a regular file`]);
    assert.equal(
      await view().getByTestId('build-message').locator('p').innerText(),
      `Converted 1 of 2 kits into official MPC Expansions in ${out}. 1 of 2 kits failed: Piped.`,
    );
    assert.deepEqual(readdirSync(out), ['Good']);
    await page.screenshot({ path: join(ARTEFACTS, 'pack-builder-failures.png'), fullPage: true });
    await destination.fill(target);
  });

  test('a source that is gone ends the build at once with the engine\'s error shown', async () => {
    await view().getByPlaceholder('/Path/To/Kits_Folder').fill(join(work, 'Gone'));
    await view().getByText('No source folder scanned yet.').waitFor();
    // the failed scan has the engine client's notice, which covers the button
    const notice = page.getByRole('alert').filter({ hasText: 'Request "builder scan" failed' });
    await notice.waitFor();
    await notice.getByRole('button', { name: 'Dismiss' }).click();
    await view().getByRole('button', { name: 'Convert All Kits to Official MPC Expansions' }).click();
    await confirmWrite();
    await view().getByText('Source kits folder does not exist.', { exact: true }).waitFor();
    await view().getByRole('button', { name: 'Convert All Kits to Official MPC Expansions' }).waitFor();
    assert.equal(await view().getByRole('button', { name: 'Cancel Build' }).count(), 0);
  });

  test('the built-in renderer and the Stable Diffusion server make covers; a failing server falls back', async () => {
    await view().getByRole('button', { name: 'Procedural Default' }).click();
    const previewed = engineReply('/api/builder/generate-artwork');
    await view().getByRole('button', { name: 'Preview Procedural Cover' }).click();
    const drawn = await (await previewed).json();
    await view().getByText('✓ Procedural cover rendered and ready!').waitFor();
    assert.deepEqual(JSON.parse(lastCall('/api/builder/generate-artwork').body), { engine: 'procedural', prompt: '' });
    assert.equal(identify(drawn.artwork_path), '1000 1000 JPEG');

    await view().getByRole('button', { name: 'Generate with AI Prompt' }).click();
    // the probe found the server and its loaded checkpoint
    assert.equal(await view().getByLabel('Active Checkpoint Model').inputValue(), 'dream.safetensors');
    await view().getByPlaceholder(/^Type a prompt of what you want/).fill('gold pads on black marble');
    const generated = engineReply('/api/builder/generate-artwork');
    await view().getByRole('button', { name: '✨ Generate Cover Art from Prompt' }).click();
    const made = await (await generated).json();
    await view().getByText('✓ Cover art generated and auto-resized to 1000×1000 square JPEG using sd_webui!').waitFor();
    assert.equal(made.engine, 'sd_webui');
    assertColour(made.artwork_path, 500, 500, MAGENTA);
    const sent = JSON.parse(lastCall('/api/builder/generate-artwork').body);
    assert.equal(sent.engine, 'sd_webui');
    assert.equal(sent.prompt, 'gold pads on black marble');
    assert.equal(sent.model_name, 'dream.safetensors');
    const txt2img = images.requests().filter((r) => r.path === '/sd/sdapi/v1/txt2img');
    assert.equal(txt2img.length, 1);
    assert.equal(JSON.parse(txt2img[0].body).prompt, 'gold pads on black marble');
    assert.equal(fileOf((await coverPreview()).src), made.artwork_path);

    await view().getByRole('button', { name: 'Show Advanced Options (Custom URL / Negative Prompt)' }).click();
    await view().getByLabel('Custom Local Model Server URL').fill(`http://127.0.0.1:${images.port}/broken`);
    const fellBack = engineReply('/api/builder/generate-artwork');
    await view().getByRole('button', { name: '✨ Generate Cover Art from Prompt' }).click();
    assert.equal((await (await fellBack).json()).engine, 'procedural_fallback');
    await view()
      .getByText('✓ Cover art generated and auto-resized to 1000×1000 square JPEG using Studio Prompt-Reactive Engine!')
      .waitFor();
    assert.equal(JSON.parse(lastCall('/api/builder/generate-artwork').body).server_url, `http://127.0.0.1:${images.port}/broken`);
    assert.equal(images.requests().filter((r) => r.path === '/broken/sdapi/v1/txt2img').length, 1);
  });

  test('an image dropped on the window while another view is shown becomes the cover', async () => {
    await page.getByRole('navigation', { name: 'Studio' }).getByRole('button', { name: 'Sound library' }).click();
    await view().waitFor({ state: 'hidden' });
    const applied = engineReply('/api/builder/apply-artwork');
    // what the desktop shell sends for a dropped picture: every path on its
    // own drop event, and the audio-only list (empty here) twice
    await page.evaluate((path) => {
      window.__TESSALOOP_SHELL__.__emit('shell://drag-drop', { paths: [path] });
      for (let i = 0; i < 2; i++) window.__TESSALOOP_SHELL__.__emit('native-file-drop', []);
    }, join(work, 'drop.png'));
    const reply = await (await applied).json();
    assert.equal((await page.getByTestId('topbar-title').innerText()).trim(), 'Sound library');
    assert.deepEqual(JSON.parse(lastCall('/api/builder/apply-artwork').body), { image_path: join(work, 'drop.png') });
    assertColour(reply.artwork_path, 500, 500, LIME);

    await openBuilder();
    await view().getByText("✓ Artwork loaded: 'drop.png' cropped & resized to 1000×1000 JPEG (MPC OS standard)").waitFor();
    assert.equal(await view().getByPlaceholder('Click Browse or paste/drag image file path here...').inputValue(), reply.artwork_path);
    assert.equal(fileOf((await coverPreview()).src), reply.artwork_path);
  });

  test('batch mode produces a four-kit pack under its title; a blank title cannot start one', async () => {
    await openBuilder();
    await modeTab('⚡ Multi-Kit Batch Producer (4 / 8 / 16 Kits)').click();
    await view().getByText('Multi-Kit Batch Producer', { exact: true }).waitFor();
    // a cover chosen in batch mode carries the pack's name
    await view().getByRole('button', { name: 'Use My Own Image (Do Not Generate)' }).click();
    const field = view().getByPlaceholder('Click Browse or paste/drag image file path here...');
    await field.fill(join(work, 'pack.png'));
    await field.press('Enter');
    await view().getByText("✓ Artwork loaded: 'pack.png' cropped & resized to 1000×1000 JPEG (MPC OS standard)").waitFor();
    assert.deepEqual(JSON.parse(lastCall('/api/builder/apply-artwork').body), { image_path: join(work, 'pack.png'), package_name: 'Tovrim Legends' });
    const cover = fileOf((await coverPreview()).src);
    const title = view().getByPlaceholder('e.g. Tovrim Legends, Trap Odyssey, Midnight Session');
    assert.equal(await title.inputValue(), 'Tovrim Legends');
    const produce = view().getByRole('button', { name: '⚡ Batch Produce 4-Kit Expansion Pack' });
    for (const blank of ['', '   ']) {
      await title.fill(blank);
      assert.equal(await produce.isDisabled(), true, JSON.stringify(blank));
    }
    await title.fill('Tovrim Legends');
    assert.equal(await produce.isEnabled(), true);

    await produce.click();
    assert.match(await confirmWrite(), new RegExp(`Writing kit data to ${target}`));
    await view().getByText("✓ Successfully produced 4 kits under 'Tovrim Legends'!").waitFor({ timeout: 120000 });
    const packFolder = join(target, 'Tovrim Legends');
    await view().getByText(`Folder: ${packFolder}`).waitFor();
    assert.deepEqual(JSON.parse(lastCall('/api/auto/batch-produce-pack').body), {
      pack_name: 'Tovrim Legends',
      genre_id: 'trap',
      kick_style_id: 'tight_puncher',
      kit_count: 4,
      output_dir: target,
      strict_mono_sub: true,
      custom_image_path: cover,
      artwork_choice: 'custom',
    });
    assertColour(expansionCover(packFolder), 500, 500, WHITE);
    const kits = readdirSync(packFolder, { withFileTypes: true }).filter((e) => e.isDirectory());
    assert.equal(kits.length, 4, JSON.stringify(kits.map((k) => k.name)));
    await page.screenshot({ path: join(ARTEFACTS, 'pack-builder-batch.png'), fullPage: true });
    assert.deepEqual(pageErrors, []);
  });
});
