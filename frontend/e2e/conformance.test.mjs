// The agent endpoint against the official MCP conformance suite, on a port the
// engine was moved to: every scenario for what the endpoint offers must pass,
// each of its checks read from the suite's own results file.
import { after, before, describe, test } from 'node:test';
import assert from 'node:assert/strict';
import { execFile } from 'node:child_process';
import { mkdtempSync, readdirSync, readFileSync, rmSync } from 'node:fs';
import { createRequire } from 'node:module';
import { tmpdir } from 'node:os';
import { dirname, join } from 'node:path';
import { engineBinary, freePort, startEngine } from './harness.mjs';

const binary = engineBinary();
const suite = join(dirname(createRequire(import.meta.url).resolve('@modelcontextprotocol/conformance/package.json')), 'dist', 'index.js');

// What the endpoint offers: the handshake and version negotiation, ping, the
// tool listing, and the origin guard against DNS rebinding.
const OFFERED = ['server-initialize', 'ping', 'tools-list', 'dns-rebinding-protection'];

// The suite's other server scenarios call tools, prompts and resources of its
// own reference server by name (test_simple_text, test_error_handling, ...),
// or features this endpoint does not have: logging, completion, sampling,
// elicitation, progress, resources, prompts and server-sent event streams.
// Listed so that a new scenario is noticed.
const NOT_OFFERED = [
  'logging-set-level', 'completion-complete', 'tools-call-simple-text', 'tools-call-image', 'tools-call-audio',
  'tools-call-embedded-resource', 'tools-call-mixed-content', 'tools-call-with-logging', 'tools-call-error',
  'tools-call-with-progress', 'tools-call-sampling', 'tools-call-elicitation', 'json-schema-2020-12',
  'elicitation-sep1034-defaults', 'server-sse-polling', 'server-sse-multiple-streams', 'elicitation-sep1330-enums',
  'resources-list', 'resources-read-text', 'resources-read-binary', 'resources-templates-read', 'resources-subscribe',
  'resources-unsubscribe', 'prompts-list', 'prompts-get-simple', 'prompts-get-with-args',
  'prompts-get-embedded-resource', 'prompts-get-with-image',
];

function runSuite(args) {
  return new Promise((resolve) => {
    execFile(process.execPath, [suite, ...args], { timeout: 90000, maxBuffer: 16 << 20 }, (error, stdout, stderr) =>
      resolve({ code: error ? (error.code ?? 1) : 0, out: `${stdout}${stderr}` }),
    );
  });
}

describe('the agent endpoint under the MCP conformance suite', { skip: binary ? false : 'no engine binary built' }, () => {
  let engine;
  let url;
  let results;
  before(async () => {
    let port = await freePort();
    while (port === 8001) port = await freePort();
    engine = await startEngine(binary, port);
    url = `http://127.0.0.1:${port}/api/mcp`;
    results = mkdtempSync(join(tmpdir(), 'tess-e2e-conformance-'));
  });
  after(async () => {
    await engine?.stop();
    if (results) rmSync(results, { recursive: true, force: true });
  });

  test('the suite knows no server scenario this list does not name', async () => {
    const { out } = await runSuite(['list']);
    const server = out.split('Client scenarios')[0];
    const named = [...server.matchAll(/^\s+- (\S+)$/gm)].map((m) => m[1]);
    assert.ok(named.length > 0, out);
    assert.deepEqual(named.filter((s) => !OFFERED.includes(s) && !NOT_OFFERED.includes(s)), []);
  });

  for (const scenario of OFFERED) {
    test(`passes ${scenario}`, async () => {
      const dir = join(results, scenario);
      const { code, out } = await runSuite(['server', '--url', url, '--scenario', scenario, '-o', dir]);
      const [saved] = readdirSync(dir);
      const checks = JSON.parse(readFileSync(join(dir, saved, 'checks.json'), 'utf8'));
      assert.ok(checks.length > 0, out);
      assert.deepEqual(
        checks.filter((c) => c.status !== 'SUCCESS' && c.status !== 'INFO').map((c) => `${c.id}: ${c.status} ${c.errorMessage ?? ''}`),
        [],
        out,
      );
      assert.equal(code, 0, out);
    });
  }
});
