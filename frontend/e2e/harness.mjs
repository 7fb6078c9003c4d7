// What the end-to-end tests stand on: a build of the UI pointed at a test
// engine port, a static server for it on 127.0.0.1:5173 (the development
// origin the engine admits), the real engine in a temporary home, and
// Debian's Chromium driven by playwright-core.
import { spawn } from 'node:child_process';
import { createServer } from 'node:http';
import { existsSync, mkdtempSync, readFileSync, rmSync, statSync, writeFileSync } from 'node:fs';
import { createServer as netServer } from 'node:net';
import { createInterface } from 'node:readline';
import { tmpdir } from 'node:os';
import { dirname, extname, join, normalize, resolve } from 'node:path';
import { fileURLToPath } from 'node:url';
import { chromium } from 'playwright-core';

export const FRONTEND = resolve(dirname(fileURLToPath(import.meta.url)), '..');
export const REPO = resolve(FRONTEND, '..');
export const UI_PORT = 5173;
// The page every test opens: the built UI on the origin the engine admits.
export const UI = `http://127.0.0.1:${UI_PORT}/`;
export const ARTEFACTS = join(FRONTEND, 'test-results', 'e2e');

export function freePort() {
  return new Promise((res, rej) => {
    const s = netServer();
    s.unref();
    s.on('error', rej);
    s.listen(0, '127.0.0.1', () => {
      const { port } = s.address();
      s.close(() => res(port));
    });
  });
}

function run(cmd, args, env) {
  return new Promise((res, rej) => {
    const child = spawn(cmd, args, { cwd: FRONTEND, env: { ...process.env, ...env }, stdio: ['ignore', 'pipe', 'pipe'] });
    let out = '';
    child.stdout.on('data', (d) => (out += d));
    child.stderr.on('data', (d) => (out += d));
    child.on('exit', (code) => (code === 0 ? res(out) : rej(new Error(`${cmd} ${args.join(' ')} failed:\n${out}`))));
  });
}

// A build of the UI whose engine address is the test engine's.
export async function buildUi(enginePort) {
  const outDir = join(FRONTEND, 'dist-e2e');
  await run(process.execPath, [join(FRONTEND, 'node_modules/vite/bin/vite.js'), 'build', '--logLevel', 'error'], {
    VITE_ENGINE_BASE_URL: `http://127.0.0.1:${enginePort}`,
    TESSALOOP_UI_OUT_DIR: outDir,
  });
  return outDir;
}

const TYPES = {
  '.html': 'text/html; charset=utf-8',
  '.js': 'text/javascript; charset=utf-8',
  '.css': 'text/css; charset=utf-8',
  '.png': 'image/png',
  '.svg': 'image/svg+xml',
  '.ico': 'image/x-icon',
  '.webp': 'image/webp',
};

export function serveStatic(root, port = UI_PORT) {
  const server = createServer((req, res) => {
    const path = decodeURIComponent(new URL(req.url, 'http://x').pathname);
    let file = normalize(join(root, path === '/' ? 'index.html' : path));
    if (!file.startsWith(root) || !existsSync(file) || statSync(file).isDirectory()) file = join(root, 'index.html');
    res.writeHead(200, { 'content-type': TYPES[extname(file)] ?? 'application/octet-stream' });
    res.end(readFileSync(file));
  });
  // The engine admits the page only from this one origin, so two runs of the
  // suite on one machine (two clones, or a run beside a development server)
  // take turns: a file waits until the port is free rather than failing.
  const limitMs = 60 * 60 * 1000;
  const end = Date.now() + limitMs;
  let said = false;
  const attempt = () =>
    new Promise((res, rej) => {
      const onError = (e) => rej(e);
      server.once('error', onError);
      server.listen(port, '127.0.0.1', () => {
        server.off('error', onError);
        res(server);
      });
    });
  return (async () => {
    for (;;) {
      try {
        return await attempt();
      } catch (e) {
        if (e.code !== 'EADDRINUSE' || Date.now() > end)
          throw new Error(`cannot serve the UI on 127.0.0.1:${port} (${e.code}); is a development server running?`);
        if (!said) console.log(`waiting for 127.0.0.1:${port}, which another run is using`);
        said = true;
        await new Promise((r) => setTimeout(r, 500));
      }
    }
  })();
}

export function engineBinary() {
  const candidates = [process.env.TESSALOOP_ENGINE_BIN, join(REPO, 'build/bin/tessaloop-engine')].filter(Boolean);
  return candidates.find((p) => existsSync(p));
}

// A call straight to the engine on `port`: a POST of `body` as JSON when
// there is one, else a GET. Gives the HTTP status and the JSON body (null
// when the reply is not JSON).
export async function callEngine(port, path, body) {
  const r = await fetch(`http://127.0.0.1:${port}${path}`, {
    method: body === undefined ? 'GET' : 'POST',
    headers: { 'Content-Type': 'application/json' },
    body: body === undefined ? undefined : JSON.stringify(body),
  });
  return { status: r.status, body: await r.json().catch(() => null) };
}

// Polls `check` until it returns something truthy and returns that.
export async function waitUntil(check, what, limitMs = 60000) {
  const end = Date.now() + limitMs;
  for (;;) {
    const value = await check();
    if (value) return value;
    if (Date.now() > end) throw new Error(`timed out waiting for ${what}`);
    await new Promise((r) => setTimeout(r, 100));
  }
}

// The same, a `check` that throws counting as "not yet".
async function waitFor(check, what, limitMs = 60000) {
  const settled = async () => {
    try {
      return await check();
    } catch {
      return false;
    }
  };
  await waitUntil(settled, what, limitMs);
}

// The real engine on its own port, with a home of its own; extraEnv adds
// variables (the test engine's MIDI ports, for one).
export async function startEngine(binary, port, extraEnv = {}) {
  const home = mkdtempSync(join(tmpdir(), 'tess-e2e-home-'));
  const child = spawn(binary, [], {
    env: { ...process.env, HOME: home, USERPROFILE: '', XDG_DATA_HOME: '', XDG_CACHE_HOME: '', TESSALOOP_ENGINE_ADDR: `127.0.0.1:${port}`, ...extraEnv },
    stdio: ['ignore', 'pipe', 'pipe'],
  });
  let log = '';
  child.stdout.on('data', (d) => (log += d));
  child.stderr.on('data', (d) => (log += d));
  const exited = new Promise((r) => child.on('exit', r));
  await waitFor(async () => {
    if (child.exitCode !== null) throw new Error(`the engine ended early:\n${log}`);
    const r = await fetch(`http://127.0.0.1:${port}/api/session/boot-id`);
    return r.ok;
  }, 'the engine').catch((e) => {
    child.kill('SIGTERM');
    throw new Error(`${e.message}\n${log}`);
  });
  return {
    port,
    home,
    log: () => log,
    async stop() {
      if (child.exitCode === null) child.kill('SIGTERM');
      await exited;
      rmSync(home, { recursive: true, force: true });
    },
  };
}

// What nearly every file stands on: a free port for the engine, the UI built
// for it and served, a browser, and the real engine on that port when its
// binary is given (engineEnv adds variables to the engine's environment).
export async function startStudio(binary, engineEnv = {}) {
  const enginePort = await freePort();
  const server = await serveStatic(await buildUi(enginePort));
  const browser = await launchBrowser();
  const engine = binary ? await startEngine(binary, enginePort, engineEnv) : undefined;
  return { enginePort, server, browser, engine };
}

// A language-model server of our own (OpenAI-style model listing), in Python's standard library.
export async function startFakeModelServer(models) {
  const port = await freePort();
  const script = `
import http.server, json, sys
MODELS = json.loads(sys.argv[2])
class H(http.server.BaseHTTPRequestHandler):
    def log_message(self, *a): pass
    def reply(self, body):
        data = json.dumps(body).encode()
        self.send_response(200); self.send_header('Content-Type', 'application/json')
        self.send_header('Content-Length', str(len(data))); self.end_headers(); self.wfile.write(data)
    def do_GET(self):
        if self.path.rstrip('/').endswith('/models'):
            self.reply({'object': 'list', 'data': [{'id': m, 'object': 'model'} for m in MODELS]})
        elif self.path.startswith('/api/tags'):
            self.reply({'models': [{'name': m} for m in MODELS]})
        else:
            self.send_response(404); self.end_headers()
http.server.HTTPServer(('127.0.0.1', int(sys.argv[1])), H).serve_forever()
`;
  const child = spawn('python3', ['-c', script, String(port), JSON.stringify(models)], { stdio: 'ignore' });
  await waitFor(async () => (await fetch(`http://127.0.0.1:${port}/v1/models`)).ok, 'the fake model server');
  return {
    baseUrl: `http://127.0.0.1:${port}/v1`,
    async stop() {
      child.kill('SIGTERM');
      await new Promise((r) => child.on('exit', r));
    },
  };
}

// The image servers' stand-in (tests/fakes/fake_image_server.py) on its own
// port, answering `routes`; its routes file and request log live in `folder`.
// requests() reads back what it was asked, oldest first.
export async function startFakeImageServer(routes, folder) {
  const routesFile = join(folder, 'image-routes.json');
  const log = join(folder, 'image-requests.log');
  writeFileSync(routesFile, JSON.stringify(routes));
  const child = spawn('python3', [join(REPO, 'tests/fakes/fake_image_server.py'), '--routes', routesFile, '--log', log], {
    stdio: ['ignore', 'pipe', 'inherit'],
  });
  const port = await new Promise((res, rej) => {
    createInterface({ input: child.stdout }).on('line', (l) => {
      const m = /^FAKE_IMAGE_PORT (\d+)$/.exec(l);
      if (m) res(Number(m[1]));
    });
    child.on('exit', () => rej(new Error('the fake image server ended')));
  });
  const exited = new Promise((r) => child.on('exit', r));
  return {
    port,
    requests: () => (existsSync(log) ? readFileSync(log, 'utf8').split('\n').filter(Boolean).map((l) => JSON.parse(l)) : []),
    async stop() {
      if (child.exitCode === null) child.kill('SIGTERM');
      await exited;
    },
  };
}

export async function launchBrowser() {
  const profile = mkdtempSync(join(tmpdir(), 'tess-e2e-chromium-'));
  const context = await chromium.launchPersistentContext(profile, {
    executablePath: process.env.CHROMIUM_BIN ?? '/usr/bin/chromium',
    headless: true,
    viewport: { width: 1280, height: 850 },
    // A locale and a zone away from the machine's defaults, so that digit
    // grouping and the UTC times the engine writes show as a user abroad
    // would see them.
    locale: 'en-GB',
    timezoneId: 'Asia/Kolkata',
    args: [
      '--headless',
      '--no-sandbox',
      '--disable-gpu',
      '--disable-background-networking',
      '--disable-component-update',
      '--no-first-run',
      '--disable-sync',
      '--disable-quic',
    ],
  });
  return {
    context,
    async close() {
      await context.close();
      rmSync(profile, { recursive: true, force: true });
    },
  };
}

// Counts, in every document the page opens, what Web Audio decodes (and
// fails to) and how many sounds it starts; audioCounts reads the counts.
export async function countAudio(page) {
  await page.addInitScript(() => {
    const stats = { decoded: 0, decodeFailed: 0, starts: 0 };
    window.__audioStats = stats;
    const decode = BaseAudioContext.prototype.decodeAudioData;
    BaseAudioContext.prototype.decodeAudioData = function (...args) {
      return decode.apply(this, args).then(
        (buffer) => {
          stats.decoded++;
          return buffer;
        },
        (error) => {
          stats.decodeFailed++;
          throw error;
        },
      );
    };
    const start = AudioBufferSourceNode.prototype.start;
    AudioBufferSourceNode.prototype.start = function (...args) {
      stats.starts++;
      return start.apply(this, args);
    };
  });
}

export const audioCounts = (page) => page.evaluate(() => ({ ...window.__audioStats }));

// Scrolls the agreement to its end, ticks the box and agrees.
export async function agree(page) {
  const box = page.getByRole('region', { name: 'Agreement text' });
  await box.evaluate((el) => {
    el.scrollTop = el.scrollHeight;
  });
  await page.getByRole('checkbox').check();
  await page.getByRole('button', { name: 'Agree and continue' }).click();
  await page.getByTestId('topbar-title').waitFor();
}

// What a test file started, stopped in order once its cases are done: its
// pages first, then the fakes and the engine, the browser, the UI server and
// the scratch folder. Anything not started (undefined) is passed over.
export async function tearDown({ pages = [], fakes = [], engine, browser, server, folder }) {
  for (const page of pages) await page?.close().catch(() => undefined);
  for (const fake of fakes) await fake?.stop();
  await engine?.stop();
  await browser?.close();
  await new Promise((r) => (server ? server.close(r) : r()));
  if (folder) rmSync(folder, { recursive: true, force: true });
}
