// Agents and the notes vault against the real engine: the official Model
// Context Protocol client connects to the agent endpoint over Streamable HTTP
// and through the shipped stdio runner (from the checkout and from an
// install), lists its tools, pings, calls the two that do work, and sees a
// failing tool and an unknown one as the protocol says; in Chromium, the kit view's
// vault panel syncs to the vault on disk and keeps its state, and the agent
// connection dialog tests the endpoint, live and with the engine stopped, and
// copies snippets that parse.
import { after, before, describe, test } from 'node:test';
import assert from 'node:assert/strict';
import { execFileSync, spawn } from 'node:child_process';
import { existsSync, mkdirSync, mkdtempSync, readFileSync, rmSync, writeFileSync } from 'node:fs';
import { tmpdir } from 'node:os';
import { dirname, join } from 'node:path';
import { Client } from '@modelcontextprotocol/sdk/client/index.js';
import { StdioClientTransport } from '@modelcontextprotocol/sdk/client/stdio.js';
import { StreamableHTTPClientTransport } from '@modelcontextprotocol/sdk/client/streamableHttp.js';
import { McpError } from '@modelcontextprotocol/sdk/types.js';
import { agree, ARTEFACTS, engineBinary, freePort, REPO, startEngine, startStudio, tearDown, UI, waitUntil } from './harness.mjs';
import { startFakeKitModel, trapKitFromTheLibrary } from './kitFakes.mjs';
import { writeSoundCollection } from './soundFixture.mjs';

const binary = engineBinary();

const TOOL_NAMES = [
  'mpc_list_library_sounds',
  'mpc_get_folder_checkpoints',
  'mpc_generate_kit',
  'mpc_detect_duplicates',
  'mpc_sync_obsidian_vault',
];

// A call that the protocol answers with an error: its code and message.
async function rpcError(promise) {
  try {
    await promise;
  } catch (e) {
    assert.ok(e instanceof McpError, String(e));
    return { code: e.code, message: e.message };
  }
  assert.fail('the call succeeded');
}

// The stdio runner as an agent host starts it: `node <runner>` in `cwd`.
async function runnerClient(cwd, runner, env) {
  const client = new Client({ name: 'tessaloop-e2e-stdio', version: '1.0.0' });
  const transport = new StdioClientTransport({
    command: process.execPath,
    args: [runner],
    cwd,
    env: { PATH: process.env.PATH ?? '', ...env },
    stderr: 'pipe',
  });
  const notes = [];
  transport.stderr?.on('data', (d) => notes.push(String(d)));
  await client.connect(transport);
  return { client, notes };
}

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

      // A page of the listing, and how many there are.
      const listing = await client.callTool({ name: 'mpc_list_library_sounds', arguments: { limit: 3 } });
      const sounds = JSON.parse(listing.content[0].text);
      const stats = await fetch(`${base}/api/library/samples`).then((r) => r.json());
      assert.ok(stats.samples.length > 3);
      assert.equal(sounds.total, stats.samples.length);
      assert.deepEqual(sounds.samples, stats.samples.slice(0, 3));
      assert.equal(sounds.next_offset, 3);

      const synced = await client.callTool({ name: 'mpc_sync_obsidian_vault', arguments: {} });
      const vault = join(engine.home, 'Documents', 'Obsidian Vault', 'Tessaloop');
      assert.equal(synced.isError, undefined);
      assert.ok(
        synced.content[0].text.startsWith(
          `Synchronized sound memory to Obsidian vault at ${vault}: wrote the sound ledger ${join(vault, 'Voting_Preferences_Ledger.md')} and 0 kit sheets`,
        ),
        synced.content[0].text,
      );
      const ledger = readFileSync(join(vault, 'Voting_Preferences_Ledger.md'), 'utf8');
      assert.match(ledger, /^---\ntype: mpc-preferences-ledger\n/);

      // The listed tools that do no work say so, and that it failed.
      for (const name of ['mpc_generate_kit', 'mpc_get_folder_checkpoints', 'mpc_detect_duplicates']) {
        const fallback = await client.callTool({ name, arguments: { vibe: 'x' } });
        assert.equal(fallback.isError, true, name);
        assert.match(fallback.content[0].text, /^Nothing was done: /, name);
      }

      assert.deepEqual(await client.ping(), {});
      assert.deepEqual(await rpcError(client.callTool({ name: 'mpc_audit_hardware', arguments: {} })), {
        code: -32602,
        message: 'MCP error -32602: Unknown tool: mpc_audit_hardware',
      });

      // A vault folder that cannot be written: the tool runs and says it failed.
      rmSync(vault, { recursive: true, force: true });
      writeFileSync(vault, 'a file where the folder goes');
      const failed = await client.callTool({ name: 'mpc_sync_obsidian_vault', arguments: {} });
      assert.equal(failed.isError, true);
      assert.deepEqual(failed.content, [
        {
          type: 'text',
          text: `Could not write the sound ledger to ${vault}: Not a directory; wrote 0 kit sheets.`,
        },
      ]);
      rmSync(vault);
    } finally {
      await client.close();
    }
  });

  test('raw: a notification is accepted with an empty 202, malformed JSON is a parse error', async () => {
    const post = (body) =>
      fetch(`${base}/api/mcp`, {
        method: 'POST',
        headers: { 'Content-Type': 'application/json', Accept: 'application/json, text/event-stream' },
        body,
      });
    const note = await post(JSON.stringify({ jsonrpc: '2.0', method: 'notifications/initialized' }));
    assert.equal(note.status, 202);
    assert.equal(await note.text(), '');
    const broken = await post('{"jsonrpc":"2.0","id":1,"method":');
    assert.equal(broken.status, 400);
    const reply = await broken.json();
    assert.equal(reply.id, null);
    assert.equal(reply.error.code, -32700);
    assert.match(reply.error.message, /^Parse error: /);
  });
});

describe('the stdio runner with the official client', { skip: binary ? false : 'no engine binary built' }, () => {
  let engine;
  let base;
  let prefix;
  before(async () => {
    const port = await freePort();
    engine = await startEngine(binary, port);
    base = `http://127.0.0.1:${port}`;
    // An install of what agent hosts use, from the build the engine came from.
    prefix = mkdtempSync(join(tmpdir(), 'tess-e2e-install-'));
    execFileSync('cmake', ['--install', dirname(dirname(binary)), '--prefix', prefix, '--component', 'agents'], {
      stdio: 'pipe',
    });
  });
  after(async () => {
    await engine?.stop();
    if (prefix) rmSync(prefix, { recursive: true, force: true });
  });

  // As a desktop host starts it: `node <absolute path of the runner>`, in a
  // working folder of its own choosing (here the root folder).
  const places = [
    ['from the checkout', () => join(REPO, 'scripts', 'mpc_mcp_server.mjs')],
    ['from an install', () => join(prefix, 'share', 'tessaloop', 'scripts', 'mpc_mcp_server.mjs')],
  ];
  for (const [where, runner] of places) {
    test(`relays the endpoint ${where}, started from /`, async () => {
      const http = new Client({ name: 'tessaloop-e2e', version: '1.0.0' });
      await http.connect(new StreamableHTTPClientTransport(new URL(`${base}/api/mcp`)));
      const { client, notes } = await runnerClient('/', runner(), { MPC_API_URL: base });
      try {
        assert.deepEqual(client.getServerVersion(), { name: 'mpc-pellucine', version: '3.10.0' });
        const { tools } = await client.listTools();
        assert.deepEqual(tools, (await http.listTools()).tools);
        assert.deepEqual(tools.map((t) => t.name), TOOL_NAMES);
        assert.deepEqual(await client.ping(), {});
        const listing = await client.callTool({ name: 'mpc_list_library_sounds', arguments: {} });
        assert.deepEqual(JSON.parse(listing.content[0].text), { total: 0, banished_left_out: 0, offset: 0, count: 0, next_offset: null, next_after: null, samples: [] });
        for (const name of ['mpc_generate_kit', 'mpc_get_folder_checkpoints', 'mpc_detect_duplicates'])
          assert.equal((await client.callTool({ name, arguments: {} })).isError, true, name);
        assert.equal((await rpcError(client.callTool({ name: 'no_such_tool', arguments: {} }))).code, -32602);
        // An error the engine sends with HTTP 400 arrives as the engine sent it.
        const refused = await rpcError(client.callTool({ name: 'mpc_list_library_sounds', arguments: { x: '\ud800' } }));
        assert.equal(refused.code, -32700);
        assert.match(refused.message, /Parse error: /);
      } finally {
        await client.close();
        await http.close();
      }
      assert.deepEqual(notes, []);
    });
  }

  // The runner as a raw child: one line in, one line out.
  async function rawRunner(env, lines) {
    const child = spawn(process.execPath, [join(REPO, 'scripts', 'mpc_mcp_server.mjs')], {
      cwd: '/',
      env: { PATH: process.env.PATH ?? '', ...env },
      stdio: ['pipe', 'pipe', 'pipe'],
    });
    let out = '';
    let err = '';
    child.stdout.on('data', (d) => (out += d));
    child.stderr.on('data', (d) => (err += d));
    for (const line of lines) child.stdin.write(`${line}\n`);
    child.stdin.end();
    const code = await new Promise((done) => child.on('exit', done));
    return { code, replies: out.split('\n').filter(Boolean).map((l) => JSON.parse(l)), err };
  }

  test('every line is answered: a malformed one with -32700, an invalid one with the engine\'s -32600', async () => {
    const { code, replies } = await rawRunner({ MPC_API_URL: `${base}/api/mcp` }, [
      '{"jsonrpc":"2.0","id":1,"method":',
      '{"jsonrpc":"2.0","id":2,"method":5}',
      '{"jsonrpc":"2.0","method":"notifications/initialized"}',
      '{"jsonrpc":"2.0","id":3,"method":"ping"}',
    ]);
    assert.equal(code, 0);
    const byId = new Map(replies.map((r) => [r.id, r]));
    assert.equal(replies.length, 3, JSON.stringify(replies));
    assert.equal(byId.get(null).error.code, -32700);
    assert.deepEqual(byId.get(2).error, { code: -32600, message: 'Invalid Request: the method must be a text' });
    assert.deepEqual(byId.get(3).result, {}, 'an address ending in /api/mcp is the endpoint itself');
  });

  test('a huge tool name gets a short answer and the session goes on; a request past the limit is called too large', async () => {
    const { client, notes } = await runnerClient('/', join(REPO, 'scripts', 'mpc_mcp_server.mjs'), { MPC_API_URL: base });
    try {
      const refused = await rpcError(client.callTool({ name: 'x'.repeat(11 << 20), arguments: {} }));
      assert.equal(refused.code, -32602);
      assert.ok(refused.message.length < 1000, `${refused.message.length} characters`);
      assert.deepEqual(await client.ping(), {}, 'the session is still open');
    } finally {
      await client.close();
    }
    assert.deepEqual(notes, []);
    const tooLarge = JSON.stringify({ jsonrpc: '2.0', id: 7, method: 'ping', params: { pad: 'x'.repeat((100 << 20) + 16) } });
    const { code, replies } = await rawRunner({ MPC_API_URL: base }, [tooLarge]);
    assert.equal(code, 0);
    assert.equal(replies.length, 1);
    assert.equal(replies[0].id, 7);
    assert.equal(replies[0].error.code, -32600);
    assert.match(replies[0].error.message, /^Invalid Request: the request is too large for the Tessaloop engine/);
  });

  test('an address that is not one is named, and the runner stops', async () => {
    for (const [env, text] of [
      [{ MPC_API_URL: '127.0.0.1:8001' }, /MPC_API_URL must be the engine's http:\/\/ address/],
      [{ MPC_API_URL: 'localhost' }, /MPC_API_URL must be the engine's http:\/\/ address/],
      [{ TESSALOOP_ENGINE_ADDR: 'http://127.0.0.1:8001' }, /TESSALOOP_ENGINE_ADDR must be host:port/],
    ]) {
      const { code, replies, err } = await rawRunner(env, ['{"jsonrpc":"2.0","id":1,"method":"ping"}']);
      assert.equal(code, 2, JSON.stringify(env));
      assert.deepEqual(replies, []);
      assert.match(err, text);
    }
  });

  test('finds the engine by its address setting, and names an engine that does not answer', async () => {
    const port = new URL(base).port;
    const { client } = await runnerClient('/', join(REPO, 'scripts', 'mpc_mcp_server.mjs'), { TESSALOOP_ENGINE_ADDR: `127.0.0.1:${port}` });
    try {
      assert.deepEqual((await client.listTools()).tools.map((t) => t.name), TOOL_NAMES);
    } finally {
      await client.close();
    }
    const dead = `http://127.0.0.1:${await freePort()}`;
    const transport = new StdioClientTransport({
      command: process.execPath,
      args: [join(REPO, 'scripts', 'mpc_mcp_server.mjs')],
      cwd: '/',
      env: { PATH: process.env.PATH ?? '', MPC_API_URL: dead },
      stderr: 'pipe',
    });
    const offline = new Client({ name: 'tessaloop-e2e-stdio', version: '1.0.0' });
    const refused = await rpcError(offline.connect(transport));
    assert.equal(refused.code, -32603);
    assert.match(refused.message, new RegExp(`The Tessaloop engine at ${dead}/api/mcp did not answer`));
    await offline.close();
  });
});

describe('vault panel and agent dialog in the kit view', { skip: binary ? false : 'no engine binary built' }, () => {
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
    const { enginePort: port, ...started } = await startStudio(binary);
    ({ server, browser, engine } = started);
    mkdirSync(join(engine.home, 'Documents', 'Obsidian Vault'), { recursive: true });
    await addToLibrary(`http://127.0.0.1:${port}`, join(work, 'Library'));
    model = await startFakeKitModel('Vault Sheet Kit');
    await browser.context.grantPermissions(['clipboard-read', 'clipboard-write'], { origin: UI });
    page = await browser.context.newPage();
    await page.goto(UI);
    await agree(page);
    await trapKitFromTheLibrary(page, model.baseUrl);
    await page.getByRole('button', { name: /Construct Kit/ }).click();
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
    const sheetFile = join(vault, 'Kits', `${kit.kit_name.replace(/[\\/:*?"<>|]/g, '_')}.md`);
    const sheet = readFileSync(sheetFile, 'utf8');
    assert.ok(sheet.includes(`kit_name: "${kit.kit_name}"`), sheet.slice(0, 300));
    // One row per pad, in pad order, each name as the kit holds it.
    const literal = (t) => t.replace(/[\\`*_~[\]<>&|#$=%^!{}]/g, '\\$&');
    kit.selected_samples.forEach((s, i) => {
      const role = i === 0 ? 'Pad 1 (A01) · Kick' : `Pad ${i + 1} (A${String(i + 1).padStart(2, '0')})`;
      assert.ok(sheet.includes(`| **${i + 1}** | ${role}`) && sheet.includes(` | ${literal(s.filename)} | `), `pad ${i + 1}`);
    });
    // The panel names the notes the reply says were written.
    const notes = await panel.getByTestId('vault-notes').innerText();
    assert.ok(notes.includes(sheetFile) && notes.includes(join(vault, 'Voting_Preferences_Ledger.md')), notes);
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
    // The tools shown are the ones the endpoint lists.
    await dialog.getByText('Exposed MCP Tools (5)').waitFor();
    const shown = await dialog.getByTestId('agent-tools').locator('.font-mono').allInnerTexts();
    assert.deepEqual(shown, reply.result.tools.map((t) => t.name));
    assert.deepEqual(shown, TOOL_NAMES);
    for (const card of ['snippet-claude', 'snippet-cursor']) {
      await dialog.getByTestId(card).getByRole('button').click();
      await dialog.getByTestId(card).getByText('Copied!').waitFor();
      const copied = JSON.parse(await page.evaluate(() => navigator.clipboard.readText()));
      assert.ok(copied.mcpServers['mpc-pellucine'], JSON.stringify(copied));
      // The desktop host starts the runner by its absolute path, from any folder.
      if (card === 'snippet-claude')
        assert.deepEqual(copied.mcpServers['mpc-pellucine'].args, [join(REPO, 'scripts', 'mpc_mcp_server.mjs')]);
    }
    await dialog.getByText(`Listening on Port ${engine.port}`).waitFor();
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
    await hub.getByRole('button', { name: 'Show Quillfen Header & Updates' }).click();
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
    await waitUntil(() => asked, 'the question before the install');
    assert.equal(asked, 'Save your work first. Install this signed update?');
    assert.equal(await hub.evaluate(() => window.__installs), 0);
    assert.equal(await message.innerText(), 'Version 3.11.0 is available. Save your work before installing.');
    await hub.screenshot({ path: join(ARTEFACTS, 'hub-updates.png') });
    await hub.close();
  });

  test('with the engine stopped the test fails and the frame says the engine is not running', async () => {
    const dialog = page.getByRole('dialog', { name: 'MCP Connectability (Model Context Protocol)' });
    await engine.stop();
    engine = undefined;
    await dialog.getByRole('button', { name: 'Test JSON-RPC 2.0 Protocol Ping' }).click();
    await dialog.getByText('Connection Failed').waitFor();
    assert.match(await dialog.getByTestId('agent-test-output').innerText(), /fetch/i);
    // One state for the whole frame, not a notice per call.
    await page.getByTestId('engine-down').getByText('The Tessaloop engine is not running').waitFor();
  });
});
