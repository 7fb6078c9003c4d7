// The studio frame in Chromium against the built UI and the real engine:
// the agreement gate, the boot sequence, engine error notices, file drops
// and the language-model test. Screenshots are kept in test-results/e2e.
import { after, before, describe, test } from 'node:test';
import assert from 'node:assert/strict';
import { mkdirSync } from 'node:fs';
import { join } from 'node:path';
import { agree, ARTEFACTS, engineBinary, startEngine, startFakeModelServer, startStudio, tearDown, UI, waitUntil } from './harness.mjs';

let enginePort;
let server;
let browser;
let engine;
const binary = engineBinary();

before(async () => {
  mkdirSync(ARTEFACTS, { recursive: true });
  ({ enginePort, server, browser } = await startStudio());
});

after(async () => {
  await tearDown({ engine, browser, server });
});

const shot = (page, name) => page.screenshot({ path: join(ARTEFACTS, `${name}.png`) });

async function freshPage() {
  const page = await browser.context.newPage();
  // The first-start pad-layout question belongs to the kit tests; here it
  // would cover the frame.
  await page.addInitScript(() => localStorage.setItem('mpc_pad_topography_onboarded_v1', 'true'));
  return page;
}

describe('without an engine', () => {
  test('the gate comes first and nothing calls the engine before "Agree and continue"', async () => {
    const page = await freshPage();
    const engineCalls = [];
    page.on('request', (r) => {
      if (new URL(r.url()).port === String(enginePort)) engineCalls.push(new URL(r.url()).pathname);
    });
    await page.goto(UI);
    await page.getByRole('dialog', { name: /Licence Agreement/ }).waitFor();
    await shot(page, 'gate');
    assert.equal(await page.getByRole('checkbox').isDisabled(), true);
    assert.equal(await page.getByRole('button', { name: 'Agree and continue' }).isDisabled(), true);
    // the page has loaded and sent all it sends by itself
    await page.waitForLoadState('networkidle');
    assert.deepEqual(engineCalls, []);

    await agree(page);
    await waitUntil(
      () => engineCalls.includes('/api/session/boot-id') && engineCalls.includes('/api/models'),
      'the first calls to the engine after the agreement',
    );
    await page.close();
  });

  test('the studio renders with "AI setup", one "engine not running" state and "Can\'t reach" notices naming actions; the acceptance survives a reload', async () => {
    const page = await freshPage();
    const failed = [];
    page.on('requestfailed', (r) => {
      if (new URL(r.url()).port === String(enginePort)) failed.push(new URL(r.url()).pathname);
    });
    await page.goto(UI);
    await page.getByTestId('topbar-title').waitFor();
    assert.equal(await page.getByRole('dialog').count(), 0);
    await page.getByTestId('engine-down').getByText('The Tessaloop engine is not running').waitFor();
    // The MIDI input polls once its event stream has failed, which comes
    // after every view's first calls: two failed polls, and those have all
    // failed too.
    await waitUntil(() => failed.filter((p) => p === '/api/midi/poll').length >= 2, 'two failed MIDI polls');
    assert.equal(await page.getByText('AI setup').count(), 1);
    // the views' own calls that fail name their action, at most four at a
    // time; the quiet polls and probes raise none
    await page.getByRole('alert').first().waitFor();
    const alerts = await page.getByRole('alert').allInnerTexts();
    assert.ok(alerts.length <= 4, JSON.stringify(alerts));
    for (const text of alerts) {
      assert.match(text, /Can't reach the Tessaloop engine/);
      assert.match(text, /didn't go through\. If this keeps happening, quit and reopen the app\./);
      assert.doesNotMatch(text, /"midi poll"|"session boot id"|Request "models"/);
    }
    // the library says why it has no figures instead of four zero tiles
    await page.locator('.sidebar-entry', { hasText: 'Sound library' }).first().click();
    await page.getByTestId('library-engine-down').waitFor();
    assert.equal(await page.getByTestId('tile-Total Sounds').count(), 0);
    await shot(page, 'studio-no-engine');
    await page.close();
  });

  test('calls that cannot go through keep the one state, and a poll adds no notice', async () => {
    const page = await freshPage();
    await page.goto(UI);
    await page.getByTestId('topbar-title').waitFor();
    await page.evaluate(async (port) => {
      for (let i = 0; i < 2; i++) await fetch(`http://127.0.0.1:${port}/api/generate`, { method: 'POST' }).catch(() => null);
      await fetch(`http://127.0.0.1:${port}/api/midi/poll`).catch(() => null);
    }, enginePort);
    await page.getByTestId('engine-down').waitFor();
    assert.equal(await page.getByTestId('engine-down').count(), 1);
    for (const text of await page.getByRole('alert').allInnerTexts()) assert.doesNotMatch(text, /midi poll/i);
    await page.close();
  });
});

describe('with the engine', { skip: binary ? false : 'the engine binary is not built (build/bin/tessaloop-engine)' }, () => {
  before(async () => {
    engine = await startEngine(binary, enginePort);
  });

  test('a session kit from an earlier engine run is dropped; one from this run is resumed', async () => {
    const page = await freshPage();
    await page.goto(UI);
    await page.getByTestId('topbar-title').waitFor();
    const kit = JSON.stringify({
      kit_name: 'Night Drive',
      output_dir: '/tmp/Night Drive',
      selected_samples: [{ filepath: '/s/kick.wav' }],
      quadrant_samples: [],
    });
    await page.evaluate((k) => {
      sessionStorage.setItem('mpc_session_boot_id', 'boot_from_an_earlier_run');
      sessionStorage.setItem('mpc_active_kit_session', k);
    }, kit);
    await page.reload();
    await page.getByTestId('topbar-title').waitFor();
    await page.waitForFunction(() => sessionStorage.getItem('mpc_session_boot_id') !== 'boot_from_an_earlier_run');
    const bootId = await page.evaluate(() => sessionStorage.getItem('mpc_session_boot_id'));
    const reply = await (await fetch(`http://127.0.0.1:${enginePort}/api/session/boot-id`)).json();
    assert.equal(bootId, reply.boot_id);
    assert.equal(await page.evaluate(() => sessionStorage.getItem('mpc_active_kit_session')), null);
    assert.equal(await page.getByText('Active Kit • Step 3').count(), 0);

    await page.evaluate((k) => sessionStorage.setItem('mpc_active_kit_session', k), kit);
    await page.reload();
    await page.getByText('Active Kit • Step 3').waitFor();
    assert.equal(await page.getByText('Kit: Night Drive (1 pads)').count(), 1);
    await shot(page, 'studio-resumed-kit');
    await page.close();
  });

  test('an engine reply that fails raises a notice with the engine text; repeats fold into one', async () => {
    const page = await freshPage();
    await page.goto(UI);
    await page.getByTestId('topbar-title').waitFor();
    // The page's own engine calls go through its engine client: a folder
    // that is not there, scanned twice from the generate view.
    await page.getByRole('button', { name: 'Find my drums (Match My Pads)' }).click();
    await page.getByLabel('Folder path', { exact: true }).fill('/no/such/folder');
    await page.getByRole('button', { name: 'Add', exact: true }).click();
    const replies = [];
    for (let i = 0; i < 2; i++) {
      const reply = page.waitForResponse((r) => new URL(r.url()).pathname === '/api/scan');
      await page.getByRole('button', { name: 'Scan Folder & Continue' }).click();
      replies.push(await (await reply).json());
    }
    assert.deepEqual(replies.map((r) => r.status), ['error', 'error']);
    const alert = page.getByRole('alert');
    await alert.waitFor();
    assert.equal(await alert.count(), 1);
    assert.match(await alert.innerText(), /Scanning folders failed/);
    assert.match(await alert.innerText(), /Path does not exist/);
    await shot(page, 'notice');
    await page.close();
  });

  test('files dropped on the window open the enhancer, and a repeated event changes nothing', async () => {
    const page = await freshPage();
    // What the desktop shell injects, reduced to its event facility.
    await page.addInitScript(() => {
      const handlers = [];
      window.__TESSALOOP_DESKTOP__ = true;
      window.__TESSALOOP_SHELL__ = {
        event: {
          listen: async (name, handler) => {
            handlers.push([name, handler]);
            return () => undefined;
          },
        },
        __emit: (name, payload) => handlers.filter(([n]) => n === name).forEach(([, h]) => h({ event: name, id: 1, payload })),
        __listening: (name) => handlers.some(([n]) => n === name),
      };
    });
    await page.goto(UI);
    await page.getByTestId('topbar-title').waitFor();
    await page.waitForFunction(() => window.__TESSALOOP_SHELL__.__listening('native-file-drop'));
    await page.evaluate(() => {
      for (let i = 0; i < 2; i++) window.__TESSALOOP_SHELL__.__emit('native-file-drop', ['/music/kick.wav', '/music/snare.wav']);
    });
    await page.getByTestId('batch-queue').waitFor();
    assert.equal((await page.getByTestId('topbar-title').innerText()).trim(), 'Polish samples');
    assert.deepEqual(await page.getByTestId('queue-entry').evaluateAll((els) => els.map((e) => e.dataset.path)), [
      '/music/kick.wav',
      '/music/snare.wav',
    ]);
    await page.close();
  });

  test('the settings page tests a model server through the engine', async () => {
    const probe = await fetch(`http://127.0.0.1:${enginePort}/api/models`, {
      method: 'POST',
      headers: { 'Content-Type': 'application/json' },
      body: '{"base_url":"http://127.0.0.1:9/v1"}',
    });
    assert.notEqual(probe.status, 501, 'the engine answers 501 for the model listing');
    const models = await startFakeModelServer(['qwen3:8b', 'phi4-mini']);
    try {
      const page = await freshPage();
      await page.goto(UI);
      await page.getByRole('switch', { name: 'Studio settings' }).click();
      await page.getByLabel('Local LLM API Base URL').fill(models.baseUrl);
      await page.getByRole('button', { name: 'Test', exact: true }).click();
      await page.getByText('Connected! Found 2 model(s).').waitFor();
      assert.equal(await page.getByLabel('Select Model').inputValue(), 'qwen3:8b');
      assert.equal(await page.getByText('AI connected').count(), 1);
      await shot(page, 'settings-connected');
      await page.close();
    } finally {
      await models.stop();
    }
  });
});
