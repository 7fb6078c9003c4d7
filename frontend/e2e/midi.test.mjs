// MIDI input in Chromium: the test engine's own ports (named by a variable,
// bytes written to a named pipe as a driver would deliver them) reach the
// panels, the engine's filter, the kit view's pads, and the poll when the
// event stream is blocked; computer keys play pads outside text fields.
import { after, before, describe, test } from 'node:test';
import assert from 'node:assert/strict';
import { execFileSync } from 'node:child_process';
import { existsSync, writeFileSync } from 'node:fs';
import { join } from 'node:path';
import { agree, audioCounts, countAudio, REPO, tearDown, UI, waitUntil } from './harness.mjs';
import { startKitStudio, trapKitFromTheLibrary } from './kitFakes.mjs';

const binary = [process.env.TESSALOOP_TEST_ENGINE_BIN, join(REPO, 'build/bin/tessaloop-test-engine')]
  .filter(Boolean)
  .find((p) => existsSync(p));
let server;
let browser;
let engine;
let model;
let page;
let work;
let fifo;
let enginePort;
let ready = false;

const inject = (line) => writeFileSync(fifo, `${line}\n`);
const starts = async () => (await audioCounts(page)).starts;
const engineJson = (path) => fetch(`http://127.0.0.1:${enginePort}${path}`).then((r) => r.json());



before(async () => {
  if (!binary) return;
  ({ enginePort, server, browser, engine, work, model } = await startKitStudio(binary, 'midi', 'Midi Test Kit', (folder) => {
    fifo = join(folder, 'midi.fifo');
    execFileSync('mkfifo', [fifo]);
    return { TESSALOOP_TEST_MIDI_PORTS: 'MiniLab mkII|Akai MPD218|Midi Through', TESSALOOP_TEST_MIDI_FIFO: fifo };
  }));
});

after(async () => {
  await tearDown({ pages: [page], fakes: [model], engine, browser, server, folder: work });
});

describe('MIDI input', { skip: binary ? false : 'the test engine binary is not built' }, () => {
  test('a kit in the kit view', async () => {
    page = await browser.context.newPage();
    await countAudio(page);
    await page.goto(UI);
    await agree(page);
    await trapKitFromTheLibrary(page, model.baseUrl);
    await page.getByRole('button', { name: /Construct Kit/ }).click();
    await page.getByTestId('kit-view').waitFor({ timeout: 60000 });
    ready = true;
  });

  test('the panels list the ports with their makers; a choice reaches the engine', async (t) => {
    if (!ready) return t.skip('no kit');
    const panel = page.getByTestId('midi-panel');
    const choice = panel.getByRole('combobox', { name: 'Hardware MIDI input' });
    await waitUntil(async () => (await choice.locator('option').count()) === 4, 'the listed ports');
    assert.deepEqual(await choice.locator('option').allTextContents(), [
      'All Connected MIDI Inputs (3)',
      'MiniLab mkII · Arturia',
      'Akai MPD218 · MPC Hardware',
      'Midi Through · Hardware MIDI',
    ]);
    assert.equal(await choice.inputValue(), '0'); // the MiniLab, chosen by the page alone
    assert.equal((await engineJson('/api/midi/devices')).active_filter, 'all');
    await page.getByTestId('midi-panel-compact').getByText('MiniLab 3 Online').waitFor();

    await choice.selectOption('1');
    await waitUntil(async () => (await engineJson('/api/midi/devices')).active_filter === '1', 'the filter "1"');
    await choice.selectOption('');
    await waitUntil(async () => (await engineJson('/api/midi/devices')).active_filter === 'all', 'the filter "all"');
  });

  test('note 36 on the MiniLab plays the kit view pad and names the note', async (t) => {
    if (!ready) return t.skip('no kit');
    const before = await starts();
    // the stream may still be connecting: strike until a sound starts
    await waitUntil(async () => {
      inject('0 90 24 64');
      await new Promise((r) => setTimeout(r, 200));
      return (await starts()) > before;
    }, 'a sound from note 36');
    const events = (await engineJson('/api/midi/poll')).events;
    assert.equal(events.at(-1).device_name, 'MiniLab mkII');
    const hit = page.getByTestId('midi-panel').getByTestId('midi-hit');
    await waitUntil(async () => {
      inject('0 90 24 64');
      return /Note 36 \(\[MiniLab\] C2\)/.test((await hit.textContent()) ?? '');
    }, 'the hit display');
  });

  test('Z plays pad 1, Z in a text field does not', async (t) => {
    if (!ready) return t.skip('no kit');
    await page.locator('body').click({ position: { x: 2, y: 2 } });
    await page.waitForFunction(() => document.activeElement === document.body);
    const before = await starts();
    await page.keyboard.press('KeyZ');
    await waitUntil(async () => (await starts()) > before, 'a sound from Z');
    const after = await starts();
    await page.evaluate(() => {
      const f = document.createElement('input');
      f.id = 'midi-e2e-field';
      document.body.appendChild(f);
      f.focus();
    });
    await page.keyboard.press('KeyZ');
    // keys are handled in order: the same key outside the field then plays
    // pad 1 once, so a sound from the key in the field would show as a second
    await page.evaluate(() => document.getElementById('midi-e2e-field')?.remove());
    await page.locator('body').click({ position: { x: 2, y: 2 } });
    await page.waitForFunction(() => document.activeElement === document.body);
    await page.keyboard.press('KeyZ');
    await waitUntil(async () => (await starts()) > after, 'a sound from Z outside the field');
    assert.equal(await starts(), after + (after - before), 'Z in a text field played a pad');
  });

  test('with the stream blocked, notes come through the poll', async () => {
    const p = await browser.context.newPage();
    await p.route('**/api/midi/events', (route) => route.abort());
    await p.goto(UI);
    const hit = p.getByTestId('midi-panel-compact').getByTestId('midi-hit');
    await hit.waitFor();
    await waitUntil(async () => {
      inject('1 99 26 50');
      return /Note 38 \(\[Akai\] D2\)/.test((await hit.textContent()) ?? '');
    }, 'a polled note');
    await p.close();
  });
});
