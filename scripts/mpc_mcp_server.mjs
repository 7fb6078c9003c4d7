#!/usr/bin/env node
// The stdio runner for agent hosts that start their tools as programs: it
// speaks the Model Context Protocol on standard input and output and relays
// every message, unchanged, to the engine's agent endpoint (POST /api/mcp).
// The engine answers everything itself; the runner adds no tool and keeps no
// state, so what a host sees is what the endpoint says.
//
//   MPC_API_URL            the engine's base address, as the connection dialog's
//                          snippet sets it (http://127.0.0.1:8001)
//   TESSALOOP_ENGINE_ADDR  otherwise, host:port of the engine (default 127.0.0.1:8001)
//
// Standard output carries protocol messages only; notes go to standard error.
import { createRequire } from 'node:module';
import { dirname, join } from 'node:path';
import { fileURLToPath } from 'node:url';

const here = dirname(fileURLToPath(import.meta.url));
const note = (text) => process.stderr.write(`[mpc_mcp_server] ${text}\n`);

// The protocol library sits beside an installed runner, or among the web UI's
// packages in a checkout.
function loadSdk() {
  for (const anchor of [join(here, 'runner.js'), join(here, '..', 'frontend', 'package.json')]) {
    const load = createRequire(anchor);
    try {
      return {
        StdioServerTransport: load('@modelcontextprotocol/sdk/server/stdio.js').StdioServerTransport,
        StreamableHTTPClientTransport: load('@modelcontextprotocol/sdk/client/streamableHttp.js')
          .StreamableHTTPClientTransport,
      };
    } catch (error) {
      if (error?.code !== 'MODULE_NOT_FOUND') throw error;
    }
  }
  note('The MCP library (@modelcontextprotocol/sdk) was not found beside this runner; in a checkout, run scripts/bootstrap.');
  process.exit(1);
}

function engineBase(env = process.env) {
  const url = env.MPC_API_URL?.trim();
  if (url) return url.replace(/\/+$/, '');
  return `http://${env.TESSALOOP_ENGINE_ADDR?.trim() || '127.0.0.1:8001'}`;
}

const { StdioServerTransport, StreamableHTTPClientTransport } = loadSdk();
const endpoint = `${engineBase()}/api/mcp`;
const host = new StdioServerTransport();
const engine = new StreamableHTTPClientTransport(new URL(endpoint));

let pending = 0;
let inputEnded = false;
const finishWhenIdle = () => {
  if (inputEnded && pending === 0) process.exit(0);
};

engine.onmessage = (message) => {
  host.send(message).catch((error) => note(`cannot write to the agent host: ${error.message}`));
};
engine.onerror = (error) => note(`engine: ${error.message}`);

// A request the engine could not be asked gets an error reply, so that the
// host is never left waiting; notifications and responses have none.
host.onmessage = async (message) => {
  pending++;
  try {
    await engine.send(message);
  } catch (error) {
    if ('method' in message && 'id' in message) {
      await host.send({
        jsonrpc: '2.0',
        id: message.id,
        error: { code: -32603, message: `The Tessaloop engine at ${endpoint} did not answer: ${error.message}` },
      });
    }
  } finally {
    pending--;
    finishWhenIdle();
  }
};
host.onerror = (error) => note(`agent host: ${error.message}`);

process.stdin.on('end', () => {
  inputEnded = true;
  finishWhenIdle();
});

await engine.start();
await host.start();
