// The web UI's sound record (src/engine/sound.ts) against the real engine's
// replies: a sound the library lists holds every field the table says the
// engine always writes, and a pad handed back with every field set comes back
// with exactly the table's fields, in its order and of its JSON types. No
// browser: the table is read from the TypeScript module itself.
import { after, before, describe, test } from 'node:test';
import assert from 'node:assert/strict';
import { mkdirSync, readFileSync } from 'node:fs';
import { join } from 'node:path';
import ts from 'typescript';
import { engineBinary, FRONTEND, freePort, startEngine, tearDown, waitUntil } from './harness.mjs';
import { writeSoundCollection } from './soundFixture.mjs';

const binary = engineBinary();
let engine;
let fields;

// The module's table, compiled by TypeScript without its types.
async function soundFields() {
  const source = readFileSync(join(FRONTEND, 'src/engine/sound.ts'), 'utf8');
  const js = ts.transpileModule(source, { compilerOptions: { module: ts.ModuleKind.ESNext, target: ts.ScriptTarget.ES2022 } }).outputText;
  const module = await import(`data:text/javascript;base64,${Buffer.from(js).toString('base64')}`);
  return module.SOUND_FIELDS;
}

before(async () => {
  fields = await soundFields();
  if (!binary) return;
  engine = await startEngine(binary, await freePort());
});

after(async () => {
  await tearDown({ engine });
});

const call = async (path, body) => {
  const r = await fetch(`http://127.0.0.1:${engine.port}${path}`, {
    ...(body === undefined ? {} : { method: 'POST', headers: { 'Content-Type': 'application/json' }, body: JSON.stringify(body) }),
  });
  return { status: r.status, body: await r.json() };
};

const jsonKind = (v) => (v === null ? 'null' : Array.isArray(v) ? 'array' : typeof v);

// Every key of the record is in the table with the JSON type it names, the
// keys stand in the table's order, and none the engine always writes is missing.
function assertFits(record, what) {
  const known = Object.keys(fields);
  const keys = Object.keys(record);
  assert.deepEqual(keys.filter((k) => !known.includes(k)), [], `${what}: fields the table lacks`);
  assert.deepEqual(keys, known.filter((k) => keys.includes(k)), `${what}: fields out of the table's order`);
  const missing = known.filter((k) => !fields[k].optional && !keys.includes(k));
  assert.deepEqual(missing, [], `${what}: fields the engine always writes`);
  for (const k of keys) {
    const want = record[k] === null && fields[k].nullable ? 'null' : fields[k].kind;
    assert.equal(jsonKind(record[k]), want, `${what}: the type of ${k}`);
  }
}

describe('the sound record', { skip: binary ? false : 'the engine binary is not built' }, () => {
  test('a sound the library lists fits the table', async () => {
    const crate = join(engine.home, 'Crate');
    mkdirSync(crate, { recursive: true });
    writeSoundCollection(crate);
    const added = await call('/api/library/add-path', { path: crate });
    assert.equal(added.status, 200, JSON.stringify(added.body));
    const listed = await waitUntil(async () => {
      const r = await call('/api/library/samples');
      return Array.isArray(r.body.samples) && r.body.samples.length > 0 ? r.body.samples : null;
    }, 'the library listing');
    for (const sound of listed) assertFits(sound, sound.filename);
  });

  test('a pad with every field set comes back with exactly the table\'s fields', async () => {
    const crate = join(engine.home, 'Crate');
    const { body } = await call('/api/library/samples');
    const known = body.samples[0];
    // every field given a value of its type, the optional ones too
    const full = Object.fromEntries(
      Object.entries(fields).map(([k, rule]) => [
        k,
        k in known && known[k] !== null ? known[k] : rule.kind === 'string' ? `${k} text` : rule.kind === 'array' ? ['tag'] : 1,
      ]),
    );
    full.perc_type = 'kick';
    full.folder_path = crate;
    const pads = Array.from({ length: 16 }, (_, i) => ({ ...full, pad_index: i }));
    const reply = await call('/api/agent/curate-kit', { selected_samples: pads, use_library: false });
    assert.equal(reply.status, 200, JSON.stringify(reply.body).slice(0, 300));
    const pad = reply.body.selected_samples[0];
    // Only the library's listings say how sure the engine is of a sound's
    // family; a pad record carries every other field.
    assert.deepEqual(
      Object.keys(pad),
      Object.keys(fields).filter((k) => k !== 'family_confidence'),
    );
    assertFits(pad, 'the curated pad');
  });
});
