#!/usr/bin/env node
// The stdio runner for agent hosts that start their tools as programs: it
// reads the Model Context Protocol's messages from standard input, one JSON
// text a line, and relays each line, unchanged, to the engine's agent endpoint
// (POST /api/mcp); whatever JSON-RPC the engine answers, with whatever HTTP
// status, goes back to the host unchanged, one line each. The engine answers
// everything itself; the runner adds no tool and keeps no state, so what a
// host sees is what the endpoint says. Only what the engine cannot say is
// the runner's: a line that is not JSON (-32700), and an engine that does not
// answer (-32603), both answered so that no host waits for its own time-out;
// and the id of a request the engine could not read (it answers id null),
// which the runner did read.
//
//   MPC_API_URL            the engine's base address, as the connection dialog's
//                          snippet sets it (http://127.0.0.1:8001; a trailing
//                          /api/mcp is the endpoint itself and is accepted)
//   TESSALOOP_ENGINE_ADDR  otherwise, host:port of the engine as the engine reads
//                          it (default 127.0.0.1:8001)
//
// Standard output carries protocol messages only; notes go to standard error.
// Needs nothing but Node itself, so it runs from any working folder.
import { createInterface } from 'node:readline';

const note = (text) => process.stderr.write(`[mpc_mcp_server] ${text}\n`);

// The endpoint's address, or a text saying why the setting is not one.
function endpointFrom(env = process.env) {
  const given = env.MPC_API_URL?.trim();
  if (given) {
    let url;
    try {
      url = new URL(given);
    } catch {
      url = null;
    }
    if (!url || (url.protocol !== 'http:' && url.protocol !== 'https:') || !url.host)
      return { error: `MPC_API_URL must be the engine's http:// address, such as http://127.0.0.1:8001 (it is "${given}")` };
    const path = url.pathname.replace(/\/+$/, '').replace(/\/api\/mcp$/, '');
    return { endpoint: `${url.origin}${path}/api/mcp` };
  }
  const addr = env.TESSALOOP_ENGINE_ADDR;
  if (addr === undefined || addr === '') return { endpoint: 'http://127.0.0.1:8001/api/mcp' };
  const at = engineAddress(addr);
  return at.error ? at : { endpoint: `http://${at.host}:${at.port}/api/mcp` };
}

// TESSALOOP_ENGINE_ADDR read as the engine reads it: exactly 127.0.0.1:PORT,
// localhost:PORT (the engine serves it on 127.0.0.1) or [::1]:PORT, the port
// 1 to 65535 in plain decimal; anything else is refused in the engine's words.
function engineAddress(text) {
  const m = /^(127\.0\.0\.1|localhost|\[::1\]):([1-9][0-9]{0,4})$/.exec(text);
  if (!m || Number(m[2]) > 65535) {
    const shown = JSON.stringify(text);
    return {
      error: `TESSALOOP_ENGINE_ADDR must be host:port with the host 127.0.0.1, localhost or [::1] and a port from 1 to 65535, such as 127.0.0.1:8001 (it is ${shown})`,
    };
  }
  return { host: m[1] === 'localhost' ? '127.0.0.1' : m[1], port: Number(m[2]) };
}

const rpcError = (id, code, message) => JSON.stringify({ jsonrpc: '2.0', id, error: { code, message } });

// The ids of the requests in a message or batch, for the replies the runner
// itself must give when the engine cannot.
function requestIds(message) {
  const list = Array.isArray(message) ? message : [message];
  return list
    .filter((m) => m && typeof m === 'object' && typeof m.method === 'string' && 'id' in m)
    .map((m) => (typeof m.id === 'string' || Number.isInteger(m.id) ? m.id : null));
}

async function main() {
  const { endpoint, error } = endpointFrom();
  if (error) {
    process.stderr.write(`[mpc_mcp_server] ${error}\n`, () => process.exit(2));
    return;
  }
  const write = (line) => process.stdout.write(`${line}\n`);
  let pending = 0;
  let inputEnded = false;
  let finishing = false;
  // The last replies may still be queued for a host that reads slowly: the
  // runner ends only once standard output has taken all of them (a write's
  // callback runs after every write queued before it).
  const finishWhenIdle = () => {
    if (!inputEnded || pending !== 0 || finishing) return;
    finishing = true;
    process.stdout.write('', () => process.exit(0));
  };

  // One error for each request a message holds, under its id.
  const answerEach = (message, code, text) => {
    const ids = requestIds(message);
    if (ids.length === 0 && (message === null || typeof message !== 'object')) ids.push(null);
    const replies = ids.map((id) => rpcError(id, code, text));
    if (replies.length === 1) write(replies[0]);
    else if (replies.length > 1) write(`[${replies.join(',')}]`);
    else note(text);
  };

  const relay = async (line) => {
    let message;
    try {
      message = JSON.parse(line);
    } catch (e) {
      write(rpcError(null, -32700, `Parse error: the line is not JSON (${e.message})`));
      return;
    }
    try {
      const response = await fetch(endpoint, {
        method: 'POST',
        headers: { 'Content-Type': 'application/json', Accept: 'application/json' },
        body: line,
      });
      const body = await response.text();
      if (response.status === 202 && body === '') return; // a notification or a response: nothing to answer
      if (response.status === 413) {
        // The engine did answer: the request is larger than it reads.
        answerEach(
          message,
          -32600,
          `Invalid Request: the request is too large for the Tessaloop engine (${Buffer.byteLength(line)} bytes; it reads at most 104857600)`,
        );
        return;
      }
      let reply;
      try {
        reply = JSON.parse(body);
      } catch {
        throw new Error(`HTTP ${response.status} with a body that is not JSON`);
      }
      // The engine's answer as it sent it: errors keep their code and message.
      // A request the engine could not read at all (a lone surrogate, say) is
      // answered with a null id; the runner did read it, so the host gets the
      // error under the id it waits on.
      const [only] = requestIds(message);
      if (!Array.isArray(message) && only !== undefined && only !== null && reply?.id === null && reply.error)
        reply.id = only;
      write(JSON.stringify(reply));
    } catch (e) {
      answerEach(message, -32603, `The Tessaloop engine at ${endpoint} did not answer: ${e.cause?.message ?? e.message}`);
    }
  };

  const lines = createInterface({ input: process.stdin, crlfDelay: Infinity });
  lines.on('line', (raw) => {
    const line = raw.trim();
    if (line === '') return;
    pending++;
    relay(line)
      .catch((e) => note(`cannot relay a message: ${e.message}`))
      .finally(() => {
        pending--;
        finishWhenIdle();
      });
  });
  lines.on('close', () => {
    inputEnded = true;
    finishWhenIdle();
  });
  process.stdout.on('error', (e) => {
    note(`cannot write to the agent host: ${e.message}`);
    process.exit(1);
  });
}

await main();
