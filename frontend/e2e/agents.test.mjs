// Agents against the real engine: the official Model Context Protocol client
// (Streamable HTTP) connects to the agent endpoint, lists its tools and calls
// the two that do work; the library it lists is the engine's own.
import { after, before, describe, test } from 'node:test';
import assert from 'node:assert/strict';
import { existsSync, mkdirSync, mkdtempSync, readFileSync, rmSync } from 'node:fs';
import { tmpdir } from 'node:os';
import { join } from 'node:path';
import { Client } from '@modelcontextprotocol/sdk/client/index.js';
import { StreamableHTTPClientTransport } from '@modelcontextprotocol/sdk/client/streamableHttp.js';
import { engineBinary, freePort, startEngine } from './harness.mjs';
import { writeSoundCollection } from './soundFixture.mjs';

const binary = engineBinary();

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
    const added = await fetch(`${base}/api/library/add-path`, {
      method: 'POST',
      headers: { 'Content-Type': 'application/json' },
      body: JSON.stringify({ path: join(work, 'Library') }),
    }).then((r) => r.json());
    assert.equal(added?.status, 'ok', JSON.stringify(added));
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
