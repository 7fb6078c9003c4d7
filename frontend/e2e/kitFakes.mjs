// The language-model server the kit tests talk to: an OpenAI-style model list
// and chat completions, in Python's standard library on loopback. It answers
// a kit prompt with a fixed kit name and the first sixteen candidate ids, and
// records every prompt it was sent.
import assert from 'node:assert/strict';
import { spawn } from 'node:child_process';
import { mkdirSync, mkdtempSync } from 'node:fs';
import { tmpdir } from 'node:os';
import { join } from 'node:path';
import { agree, ARTEFACTS, callEngine, freePort, startStudio, UI } from './harness.mjs';
import { writeSoundCollection } from './soundFixture.mjs';

const SCRIPT = `
import http.server, json, re, sys
PORT, NAME = int(sys.argv[1]), sys.argv[2]
prompts = []
class H(http.server.BaseHTTPRequestHandler):
    def log_message(self, *a): pass
    def reply(self, body, status=200):
        data = json.dumps(body).encode()
        self.send_response(status); self.send_header('Content-Type', 'application/json')
        self.send_header('Content-Length', str(len(data))); self.end_headers(); self.wfile.write(data)
    def do_GET(self):
        if self.path.rstrip('/').endswith('/models'):
            self.reply({'object': 'list', 'data': [{'id': 'fake-kit-model', 'object': 'model'}]})
        elif self.path == '/prompts':
            self.reply(prompts)
        else:
            self.send_response(404); self.end_headers()
    def do_POST(self):
        body = json.loads(self.rfile.read(int(self.headers['Content-Length'])))
        prompt = body['messages'][-1]['content']
        prompts.append(prompt)
        ids = [int(m) for m in re.findall(r'^ID:(\\d+) \\|', prompt, re.M)][:16]
        content = json.dumps({'kit_name': NAME, 'selected_ids': ids})
        self.reply({'choices': [{'message': {'role': 'assistant', 'content': content}}]})
http.server.ThreadingHTTPServer(('127.0.0.1', PORT), H).serve_forever()
`;

export async function startFakeKitModel(kitName) {
  const port = await freePort();
  const child = spawn('python3', ['-c', SCRIPT, String(port), kitName], { stdio: 'ignore' });
  const end = Date.now() + 10000;
  for (;;) {
    try {
      if ((await fetch(`http://127.0.0.1:${port}/v1/models`)).ok) break;
    } catch {
      // not up yet
    }
    if (Date.now() > end) throw new Error('the fake language model did not start');
    await new Promise((r) => setTimeout(r, 100));
  }
  return {
    baseUrl: `http://127.0.0.1:${port}/v1`,
    prompts: async () => (await fetch(`http://127.0.0.1:${port}/prompts`)).json(),
    async stop() {
      child.kill('SIGTERM');
      await new Promise((r) => child.on('exit', r));
    },
  };
}

// Adds a folder to the engine's library; the engine scans it whole before it answers.
export async function addToTheLibrary(enginePort, folder) {
  const { body: added } = await callEngine(enginePort, '/api/library/add-path', { path: folder });
  assert.equal(added?.status, 'ok', JSON.stringify(added));
}

// Where the kit cases start: a scratch folder (tess-e2e-<name>-…) with the
// sound collection in its Library folder, the studio on the real engine with
// that folder in its library, and the fake model naming its kits kitName.
// engineEnv(work) gives variables for the engine's environment, for files
// the case writes into the scratch folder first.
export async function startKitStudio(binary, name, kitName, engineEnv = () => ({})) {
  mkdirSync(ARTEFACTS, { recursive: true });
  const work = mkdtempSync(join(tmpdir(), `tess-e2e-${name}-`));
  writeSoundCollection(join(work, 'Library'));
  const studio = await startStudio(binary, engineEnv(work));
  await addToTheLibrary(studio.enginePort, join(work, 'Library'));
  const model = await startFakeKitModel(kitName);
  return { ...studio, work, model };
}

// From the page after the licence to the library's match of a Trap direction, with the
// fake model connected in the studio settings: where the kit-view cases start.
// A page that has seen the pad-layout introduction passes setupDialog false;
// zones asks for the 64-zone kit mode on the way; style picks another drum
// style than Trap.
export async function trapKitFromTheLibrary(page, modelUrl, { setupDialog = true, zones = false, style = 'Trap' } = {}) {
  if (setupDialog) await page.getByRole('button', { name: 'Next: Continue to Pellucine' }).click();
  await page.getByRole('switch', { name: 'Studio settings' }).click();
  await page.getByLabel('Local LLM API Base URL').fill(modelUrl);
  await page.getByRole('button', { name: 'Test', exact: true }).click();
  await page.getByText('Connected! Found 1 model(s).').waitFor();
  await page.getByRole('switch', { name: 'Studio settings' }).click();
  await page.getByRole('button', { name: /Help me choose/ }).click();
  await page.getByRole('button', { name: style, exact: true }).click();
  await page.getByPlaceholder(/A warm bassline/).fill('late night drive');
  await page.getByRole('button', { name: 'Find my drums (Match My Pads)' }).click();
  await page.getByTestId('generate-view').getByText('36 sounds indexed ·').waitFor();
  if (zones) {
    await page.getByRole('button', { name: /Pad layout & kit type/ }).click();
    await page.getByRole('button', { name: /64-Zone MPCe Mode/ }).click();
  }
  await page.getByRole('button', { name: 'Continue with Library' }).click();
}

// The title of the kit's own view, reached through the top bar's kit chip.
export const KIT_VIEW = 'Build your kit';

// Opens a view by its sidebar entry, or the kit's own view by the kit chip of
// a kit named kitName, and waits until the view is on screen.
export async function showStudioView(page, entry, kitName) {
  if (entry === KIT_VIEW) {
    await page.getByRole('button', { name: new RegExp(`^Kit: ${kitName}`) }).click();
  } else {
    await page.getByRole('navigation', { name: 'Studio' }).getByRole('button', { name: new RegExp(`^${entry}`) }).click();
  }
  await page.getByTestId('topbar-title').filter({ hasText: entry }).waitFor();
  await page.locator('[data-view]:not([hidden])').first().waitFor();
}

// A page of a studio from startKitStudio with a kit made from the library,
// its kit view on screen. `watch(page)` runs before the page opens, for
// listeners that must see the page's first requests.
export async function pageWithKit(studio, viewport, watch = () => {}) {
  const page = await studio.browser.context.newPage();
  await page.setViewportSize(viewport);
  watch(page);
  await page.goto(UI);
  await agree(page);
  await trapKitFromTheLibrary(page, studio.model.baseUrl);
  await page.getByRole('button', { name: /Construct Kit/ }).click();
  await page.getByTestId('kit-view').waitFor({ timeout: 60000 });
  return page;
}
