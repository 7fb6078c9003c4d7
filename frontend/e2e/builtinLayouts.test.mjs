// The interface keeps its own copy of the seven built-in pad layouts so that
// layouts stay usable while the engine cannot be reached. Two copies drift
// apart silently: a note, a choke group or a name changed on one side only
// plays a kit differently from what the studio shows. This compares the copy
// the interface is built from with what the engine serves, field by field.
import { after, before, describe, test } from 'node:test';
import assert from 'node:assert/strict';
import { mkdtempSync, readFileSync, rmSync, writeFileSync } from 'node:fs';
import { tmpdir } from 'node:os';
import { join } from 'node:path';
import { pathToFileURL } from 'node:url';
import ts from 'typescript';
import { FRONTEND, engineBinary, freePort, startEngine } from './harness.mjs';

// The interface's module as plain JavaScript (it imports nothing).
async function interfaceLayouts() {
  const source = readFileSync(join(FRONTEND, 'src/padPresets/presets.ts'), 'utf8');
  const { outputText } = ts.transpileModule(source, {
    compilerOptions: { module: ts.ModuleKind.ESNext, target: ts.ScriptTarget.ES2022 },
  });
  const dir = mkdtempSync(join(tmpdir(), 'tess-layouts-'));
  try {
    const file = join(dir, 'presets.mjs');
    writeFileSync(file, outputText);
    return (await import(pathToFileURL(file).href)).builtinPadPresets;
  } finally {
    rmSync(dir, { recursive: true, force: true });
  }
}

// What a pad plays: the fields both sides must agree on. A slot without a
// mute group in the interface plays in group 0, as the engine writes it.
// Names and descriptions may be worded differently on the two sides (the
// interface's copy names the hardware less narrowly); what the pads play may
// not.
const slotView = (s) => ({
  pad_index: s.pad_index,
  pad_name: s.pad_name,
  role: s.role,
  category: s.category,
  keyword_hint: s.keyword_hint ?? null,
  gm_note: s.gm_note,
  play_mode: s.play_mode ?? null,
  mute_group: s.mute_group ?? 0,
  layers: s.layers ?? null,
});
const layoutView = (p) => ({
  id: p.id,
  platform: p.platform,
  is_builtin: p.is_builtin,
  slots: p.slots.map(slotView),
});

describe('built-in pad layouts', () => {
  let engine;
  before(async () => {
    const binary = engineBinary();
    assert.ok(binary, 'no engine binary: build the engine or set TESSALOOP_ENGINE_BIN');
    engine = await startEngine(binary, await freePort());
  });
  after(async () => {
    await engine?.stop();
  });

  test('the interface and the engine hold the same seven layouts', async () => {
    const served = await (await fetch(`http://127.0.0.1:${engine.port}/api/pad-presets`)).json();
    const engineSide = served.presets.filter((p) => p.is_builtin).map(layoutView);
    const uiSide = (await interfaceLayouts()).map(layoutView);
    assert.equal(uiSide.length, 7);
    assert.deepEqual(
      uiSide.map((p) => p.id),
      engineSide.map((p) => p.id),
    );
    for (const [i, ui] of uiSide.entries()) assert.deepEqual(ui, engineSide[i], `layout ${ui.id}`);
  });
});
