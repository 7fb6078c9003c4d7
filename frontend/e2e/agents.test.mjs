// Agents and the notes vault against the real engine: the official Model
// Context Protocol client (Streamable HTTP) connects to the agent endpoint,
// lists its tools and calls the two that do work; in Chromium, the kit view's
// vault panel syncs to the vault on disk and keeps its state, and the agent
// connection dialog tests the endpoint, live and with the engine stopped, and
// copies snippets that parse.
import { after, before, describe, test } from 'node:test';
import assert from 'node:assert/strict';
import { existsSync, mkdirSync, mkdtempSync, readFileSync, rmSync } from 'node:fs';
import { tmpdir } from 'node:os';
import { join } from 'node:path';
import { Client } from '@modelcontextprotocol/sdk/client/index.js';
import { StreamableHTTPClientTransport } from '@modelcontextprotocol/sdk/client/streamableHttp.js';
import { agree, ARTEFACTS, buildUi, engineBinary, freePort, launchBrowser, serveStatic, startEngine, tearDown, UI_PORT } from './harness.mjs';
import { startFakeKitModel, trapKitFromTheLibrary } from './kitFakes.mjs';
import { writeSoundCollection } from './soundFixture.mjs';

const binary = engineBinary();

async function addToLibrary(base, folder) {
  const added = await fetch(`${base}/api/library/add-path`, {
    method: 'POST',
    headers: { 'Content-Type': 'application/json' },
    body: JSON.stringify({ path: folder }),
  }).then((r) => r.json());
  assert.equal(added?.status, 'ok', JSON.stringify(added));
}

describe('agent endpoint with the official client', { skip: binary ? false : 'no engine binary built' }, () => {
  let engine;
  let work;
  let base;
  before(async () => {
    work = mkdtempSync(join(tmpdir(), 'tess-e2e-agents-'));
    writeSoundCollection(join(work, 'Library'));
    const port = await freePort();
    engine = await startEngine(binary, port);
    base = `http://127.0.0.1:${port}`;
    mkdirSync(join(engine.home, 'Documents', 'Obsidian Vault'), { recursive: true });
    await addToLibrary(base, join(work, 'Library'));
  });
  after(async () => {
    await engine?.stop();
    if (work) rmSync(work, { recursive: true, force: true });
  });

  test('connects, lists five tools and calls both working ones', async () => {
    const client = new Client({ name: 'tessaloop-e2e', version: '1.0.0' });
    await client.connect(new StreamableHTTPClientTransport(new URL(`${base}/api/mcp`)));
    try {
      assert.deepEqual(client.getServerVersion(), { name: 'mpc-pellucine', version: '3.10.0' });
      const { tools } = await client.listTools();
      assert.deepEqual(
        tools.map((t) => t.name),
        [
          'mpc_list_library_sounds',
          'mpc_get_folder_checkpoints',
          'mpc_generate_kit',
          'mpc_detect_duplicates',
          'mpc_sync_obsidian_vault',
        ],
      );

      const listing = await client.callTool({ name: 'mpc_list_library_sounds', arguments: { limit: 3 } });
      const sounds = JSON.parse(listing.content[0].text);
      const stats = await fetch(`${base}/api/library/samples`).then((r) => r.json());
      assert.ok(sounds.total > 0);
      assert.equal(sounds.total, stats.samples.length);
      assert.equal(sounds.samples.length, sounds.total);

      const synced = await client.callTool({ name: 'mpc_sync_obsidian_vault', arguments: {} });
      const vault = join(engine.home, 'Documents', 'Obsidian Vault', 'Tessaloop');
      assert.equal(synced.content[0].text, `Synchronized sound memory to Obsidian vault at ${vault}`);
      const ledger = readFileSync(join(vault, 'Voting_Preferences_Ledger.md'), 'utf8');
      assert.match(ledger, /^---\ntype: mpc-preferences-ledger\n/);

      const fallback = await client.callTool({ name: 'mpc_generate_kit', arguments: { vibe: 'x' } });
      assert.deepEqual(fallback.content, [{ type: 'text', text: 'Executed mpc_generate_kit' }]);
    } finally {
      await client.close();
    }
  });
});

describe('vault panel and agent dialog in the kit view', { skip: binary ? false : 'no engine binary built' }, () => {
  const UI = `http://127.0.0.1:${UI_PORT}/`;
  let server;
  let browser;
  let engine;
  let model;
  let page;
  let work;
  let kit;

  before(async () => {
    mkdirSync(ARTEFACTS, { recursive: true });
    work = mkdtempSync(join(tmpdir(), 'tess-e2e-agents-ui-'));
    writeSoundCollection(join(work, 'Library'));
    const port = await freePort();
    server = await serveStatic(await buildUi(port));
    browser = await launchBrowser();
    engine = await startEngine(binary, port);
    mkdirSync(join(engine.home, 'Documents', 'Obsidian Vault'), { recursive: true });
    await addToLibrary(`http://127.0.0.1:${port}`, join(work, 'Library'));
    model = await startFakeKitModel('Vault Sheet Kit');
    await browser.context.grantPermissions(['clipboard-read', 'clipboard-write'], { origin: UI });
    page = await browser.context.newPage();
    await page.goto(UI);
    await agree(page);
    await trapKitFromTheLibrary(page, model.baseUrl);
    await page.getByRole('button', { name: /Construct AI Kit/ }).click();
    await page.getByTestId('kit-view').waitFor({ timeout: 60000 });
    kit = await page.evaluate(() => JSON.parse(sessionStorage.getItem('mpc_active_kit_session') ?? 'null'));
    assert.equal(kit?.selected_samples?.length, 16);
  });

  after(() => tearDown({ pages: [page], fakes: [model], engine, browser, server, folder: work }));

  test('the vault panel syncs the ledger and the kit sheet and keeps its state on reopening', async () => {
    await page.getByRole('button', { name: /Sync to Obsidian/ }).click();
    const panel = page.getByRole('dialog', { name: 'Obsidian Vault & Memory System' });
    await panel.waitFor();
    await panel.getByTestId('vault-strip').waitFor();
    assert.match(await panel.getByTestId('vault-strip').innerText(), /Kits Tracked: 1/);
    assert.match(await panel.getByTestId('vault-kit').innerText(), /16 Pads/);
    await panel.getByRole('button', { name: 'Sync Kit & Preferences to Vault Now' }).click();
    const result = panel.getByTestId('vault-result');
    await result.waitFor();
    assert.equal(await result.evaluate((el) => el.textContent), ' Sync Complete!');
    const vault = join(engine.home, 'Documents', 'Obsidian Vault');
    assert.match(readFileSync(join(vault, 'Voting_Preferences_Ledger.md'), 'utf8'), /^---\ntype: mpc-preferences-ledger\n/);
    const sheet = readFileSync(join(vault, 'Kits', `${kit.kit_name.replace(/[\\/:*?"<>|]/g, '_')}.md`), 'utf8');
    assert.ok(sheet.includes(`kit_name: "${kit.kit_name}"`), sheet.slice(0, 300));
    assert.ok(sheet.includes(`|${kit.selected_samples[0].filename}]]`), 'the sheet lists the kit\'s own first pad');
    await page.screenshot({ path: join(ARTEFACTS, 'vault-panel.png') });

    await panel.getByLabel('Obsidian Vault Location:').fill('~/Documents/Other Vault');
    await panel.getByRole('button', { name: 'Close' }).click();
    await panel.waitFor({ state: 'detached' });
    const infoAgain = page.waitForRequest((r) => new URL(r.url()).pathname === '/api/vault/info');
    await page.getByRole('button', { name: /Sync to Obsidian/ }).click();
    await infoAgain;
    assert.equal(await panel.getByLabel('Obsidian Vault Location:').inputValue(), '~/Documents/Other Vault');
    assert.equal(await panel.getByTestId('vault-result').evaluate((el) => el.textContent), ' Sync Complete!');
    await panel.getByRole('button', { name: 'Close' }).click();
  });

  test('the agent dialog tests the live endpoint and copies snippets that parse', async () => {
    await page.getByRole('button', { name: /MCP Agent Connect/ }).click();
    const dialog = page.getByRole('dialog', { name: 'MCP Connectability (Model Context Protocol)' });
    await dialog.waitFor();
    await dialog.getByRole('button', { name: 'Test JSON-RPC 2.0 Protocol Ping' }).click();
    const status = dialog.getByTestId('agent-test-status');
    await status.waitFor();
    assert.equal(await status.evaluate((el) => el.textContent), ' Endpoint Responding Correctly!');
    const reply = JSON.parse(await dialog.getByTestId('agent-test-output').innerText());
    assert.equal(reply.result.tools.length, 5);
    for (const card of ['snippet-claude', 'snippet-cursor']) {
      await dialog.getByTestId(card).getByRole('button').click();
      await dialog.getByTestId(card).getByText('Copied!').waitFor();
      const copied = JSON.parse(await page.evaluate(() => navigator.clipboard.readText()));
      assert.ok(copied.mcpServers['mpc-pellucine'], JSON.stringify(copied));
    }
    await page.screenshot({ path: join(ARTEFACTS, 'agent-dialog.png') });
  });

  test('the hub: masthead hides and returns, About counts the manifest, the scripted updater', async () => {
    const hub = await browser.context.newPage();
    await hub.addInitScript(() => {
      window.__checks = 0;
      window.__installs = 0;
      window.__TESSALOOP_DESKTOP__ = true;
      window.__TESSALOOP_SHELL__ = {
        event: { listen: async () => () => undefined, unlisten: async () => undefined },
        core: { invoke: async () => null },
        process: { relaunch: async () => undefined, exit: async () => undefined },
        log: {},
        updater: {
          check: async () => {
            window.__checks++;
            await new Promise((r) => setTimeout(r, 300));
            return {
              version: '3.11.0',
              close: async () => undefined,
              downloadAndInstall: async () => void window.__installs++,
            };
          },
        },
      };
    });
    await hub.goto(UI);
    const header = hub.getByRole('banner', { name: 'Quillfen product header' });
    await header.waitFor();
    await header.waitFor({ state: 'detached', timeout: 10000 });
    await hub.getByTitle('Show Quillfen Header & Updates').click();
    await header.waitFor();

    await hub.getByRole('button', { name: /^Studio hub, AI/ }).click();
    const line = hub.getByTestId('hub-capabilities');
    await line.waitFor();
    assert.equal(await line.innerText(), '6 embedded skills · 16 connected app tools · 16 kit destinations');

    await hub.getByRole('button', { name: 'Updates', exact: true }).click();
    const message = hub.getByTestId('update-message');
    assert.equal(await message.innerText(), 'Ready to check for updates.');
    const checkNow = hub.getByRole('button', { name: 'Check now' });
    await checkNow.evaluate((b) => {
      b.click();
      b.click();
    });
    await hub.getByText('Version 3.11.0 is available. Save your work before installing.').waitFor();
    assert.equal(await hub.evaluate(() => window.__checks), 1);

    let asked = '';
    hub.once('dialog', (d) => {
      asked = d.message();
      void d.dismiss();
    });
    await hub.getByRole('button', { name: 'Install update' }).click();
    await hub.waitForTimeout(200);
    assert.equal(asked, 'Save your work first. Install this signed update?');
    assert.equal(await hub.evaluate(() => window.__installs), 0);
    assert.equal(await message.innerText(), 'Version 3.11.0 is available. Save your work before installing.');
    await hub.screenshot({ path: join(ARTEFACTS, 'hub-updates.png') });
    await hub.close();
  });

  test('with the engine stopped the test fails and a notice is raised', async () => {
    const dialog = page.getByRole('dialog', { name: 'MCP Connectability (Model Context Protocol)' });
    await engine.stop();
    engine = undefined;
    await dialog.getByRole('button', { name: 'Test JSON-RPC 2.0 Protocol Ping' }).click();
    await dialog.getByText('Connection Failed').waitFor();
    assert.match(await dialog.getByTestId('agent-test-output').innerText(), /fetch/i);
    await page.getByRole('alert').filter({ hasText: /mcp/i }).first().waitFor();
  });
});
