// The notes the engine writes into a vault, rendered by a standard Markdown
// renderer and read back as a reader sees them: every cell of the ledger and
// of each kit sheet must show the library's text literally (names holding
// Markdown and HTML marks, "|", "\", "]]" and line breaks), no element may
// come from a name, and a sheet's rows follow the kit's pads.
import { after, before, describe, test } from 'node:test';
import assert from 'node:assert/strict';
import { execFileSync } from 'node:child_process';
import { mkdtempSync, readdirSync, readFileSync, rmSync } from 'node:fs';
import { tmpdir } from 'node:os';
import { join } from 'node:path';
import { JSDOM } from 'jsdom';
import { marked } from 'marked';
import { engineBinary, freePort, startEngine } from './harness.mjs';

const binary = engineBinary();

// Names a renderer would read as markup.
const ODD = [
  '*Star* Kick.wav',
  '__init__ snare.wav',
  '~~Chop~~ hat.wav',
  'back`tick` perc.wav',
  'Tom &amp; Jerry.wav',
  '<img src=x onerror=alert(1)>.wav',
  'Hi|Hat\nOpen.wav',
  'odd\\|name\\.wav',
  '[[Link]] ]] clap.wav',
  // white space a cell would trim, and texts a renderer would make links of
  '\u3000Wide Hat\u3000.wav',
  '  Spaced  Hat  .wav',
  'www.example.com Kick.wav',
  'a@b.co Snare.wav',
  'see https://example.com ride.wav',
  // characters a renderer's patterns take for the end of a line
  'Line\u2028Sep hat.wav',
  'Para\u2029graph kick.wav',
  'Next\u0085Line\vTab\fFeed snare.wav',
];
// Sounds as the library holds them: the odd names, then plain ones.
const SOUNDS = [
  ...ODD.map((file, i) => ({ id: i + 1, file, category: i % 2 ? 'Snare' : 'Kick|*x*', note: i % 3 ? 'C#' : '`E`', rating: [2, 1, -1][i % 3] })),
  ...Array.from({ length: 12 }, (_, i) => ({ id: ODD.length + i + 1, file: `plain ${i}.wav`, category: 'Perc', note: 'A', rating: 0 })),
].map((s) => ({ ...s, path: `/lib/${s.file}` }));
// The newest kit holds 16 sounds, one per pad; the older one 3 (pads unknown).
const KITS = [
  { id: 1, name: 'Three <b>Sounds</b>', vibe: 'Boom Bap', sounds: [3, 1, 2] },
  { id: 2, name: 'Hat|Trick *Vol* 2', vibe: 'Late\r\nNight', sounds: SOUNDS.slice(0, 16).map((s) => s.id).reverse() },
  { id: 3, name: 'Line\u2028Sep\u2029Kit', vibe: 'Para\u2029graph\u2028Beat', sounds: [15, 16, 17] },
];
const SHEETS = { 1: 'Three _b_Sounds__b_.md', 2: 'Hat_Trick _Vol_ 2.md', 3: 'Line\u2028Sep\u2029Kit.md' };

// A text as an SQL literal, line breaks included.
const lit = (s) => `'${s.replaceAll("'", "''").replaceAll('\r', "' || char(13) || '").replaceAll('\n', "' || char(10) || '")}'`;

// The note rendered to HTML, and its one table's cells as a reader sees them
// (a line break in a cell reads as one).
function render(markdown) {
  const html = marked.parse(markdown.replace(/^---\n[\s\S]*?\n---\n/, ''));
  const doc = new JSDOM(html).window.document;
  const text = (el) => {
    for (const br of el.querySelectorAll('br')) br.replaceWith('\n');
    return el.textContent;
  };
  const tables = doc.querySelectorAll('table');
  assert.equal(tables.length, 1, 'one table');
  return {
    doc,
    header: [...tables[0].querySelectorAll('thead th')].map(text),
    rows: [...tables[0].querySelectorAll('tbody tr')].map((tr) => [...tr.querySelectorAll('td')].map(text)),
    heading: text(doc.querySelector('h1')),
    quote: text(doc.querySelector('blockquote')),
  };
}

// The elements a name could have made: none but the note's own.
function strayElements(doc) {
  return [...doc.body.querySelectorAll('*')]
    .map((el) => el.tagName.toLowerCase())
    .filter((t) => !['h1', 'h2', 'p', 'blockquote', 'table', 'thead', 'tbody', 'tr', 'th', 'td', 'strong', 'code', 'ul', 'li'].includes(t));
}

const ROLES = [
  'Pad 1 (A01) · Kick', 'Pad 2 (A02) · Snare', 'Pad 3 (A03) · Clap / Layer', 'Pad 4 (A04) · 808 / Sub Bass',
  'Pad 5 (A05) · Closed Hat', 'Pad 6 (A06) · Open Hat', 'Pad 7 (A07) · Perc 1 (Shaker/Rim)', 'Pad 8 (A08) · Perc 2 (Conga/Bongo)',
  'Pad 9 (A09) · Low Tom', 'Pad 10 (A10) · Cowbell/Clave', 'Pad 11 (A11) · Crash Cymbal', 'Pad 12 (A12) · Ride Cymbal',
  'Pad 13 (A13) · Vocal Chop', 'Pad 14 (A14) · Melodic / Guitar Stab', 'Pad 15 (A15) · Chord / Atmosphere',
  'Pad 16 (A16) · Transition FX / Sweep',
];

describe('vault notes through a Markdown renderer', { skip: binary ? false : 'no engine binary built' }, () => {
  let engine;
  let vault;
  let reply;
  before(async () => {
    vault = mkdtempSync(join(tmpdir(), 'tess-e2e-vault-'));
    engine = await startEngine(binary, await freePort());
    const db = join(engine.home, '.local/share/mpc-pellucine/sound_library.db');
    const script = [
      'BEGIN;',
      ...SOUNDS.map(
        (s) =>
          `INSERT INTO sounds (id, filepath, filename, category_heuristic, note, pitch_hz, rating) VALUES (${s.id}, ${lit(s.path)}, ${lit(s.file)}, ${lit(s.category)}, ${lit(s.note)}, NULL, ${s.rating});`,
      ),
      ...KITS.map((k) => `INSERT INTO kit_history (id, kit_name, vibe) VALUES (${k.id}, ${lit(k.name)}, ${lit(k.vibe)});`),
      ...KITS.flatMap((k) => k.sounds.map((s) => `INSERT INTO kit_sounds (kit_id, sound_id) VALUES (${k.id}, ${s});`)),
      'COMMIT;',
    ].join('\n');
    execFileSync('sqlite3', ['-cmd', '.timeout 5000', db, script]);
    reply = await fetch(`http://127.0.0.1:${engine.port}/api/vault/sync`, {
      method: 'POST',
      headers: { 'Content-Type': 'application/json' },
      body: JSON.stringify({ vault_path: vault }),
    }).then((r) => r.json());
  });
  after(async () => {
    await engine?.stop();
    if (vault) rmSync(vault, { recursive: true, force: true });
  });

  test('the ledger lists every rated sound, banished ones too, each cell as the library holds it', () => {
    assert.equal(reply.status, 'ok', JSON.stringify(reply));
    const { doc, header, rows } = render(readFileSync(join(vault, 'Voting_Preferences_Ledger.md'), 'utf8'));
    assert.deepEqual(strayElements(doc), []);
    assert.deepEqual(header, ['Rating', 'Sound Name', 'Category', 'Key / Pitch', 'Tags', 'File Path']);
    const labels = { 2: '⭐ Favorite (+2)', 1: '👍 Liked (+1)', '-1': '🚫 Banished (-1)' };
    // newest first
    const want = SOUNDS.filter((s) => s.rating !== 0)
      .sort((a, b) => b.id - a.id)
      .map((s) => [labels[s.rating], s.file, s.category, s.note, '', s.path]);
    assert.deepEqual(rows, want);
  });

  test('each kit sheet reads as the kit: heading, quote, and one row per pad in pad order', () => {
    assert.equal(reply.kits_synced, 3);
    assert.deepEqual(reply.sheet_errors, []);
    assert.deepEqual(readdirSync(join(vault, 'Kits')).sort(), [SHEETS[2], SHEETS[3], SHEETS[1]]);
    assert.deepEqual(reply.sheet_files, [3, 2, 1].map((id) => join(vault, 'Kits', SHEETS[id])));
    for (const kit of KITS) {
      const file = SHEETS[kit.id];
      const { doc, header, rows, heading, quote } = render(readFileSync(join(vault, 'Kits', file), 'utf8'));
      assert.deepEqual(strayElements(doc), [], file);
      assert.equal(heading, `🥁 ${kit.name} — Production Kit Sheet`);
      assert.ok(quote.trim().startsWith(`Vibe: ${kit.vibe.replace(/\r\n/g, ' ')} · Target: MPC 3.10`), quote);
      assert.ok(quote.trim().endsWith('Rating: Not rated'), quote);
      assert.deepEqual(header, ['Pad', 'Role', 'Sample Name', 'Note / Pitch', 'Category', 'Tags', 'File Link']);
      const want = kit.sounds.map((id, i) => {
        const s = SOUNDS.find((x) => x.id === id);
        const pad = kit.sounds.length === 16 ? [String(i + 1), ROLES[i]] : ['—', 'Pad not recorded'];
        return [...pad, s.file, s.note, s.category, '', s.path];
      });
      assert.deepEqual(rows, want, file);
    }
  });

  test('the open kit sent with the sync gets its sheet from its pads as they are now', async () => {
    const library = await fetch(`http://127.0.0.1:${engine.port}/api/library/samples`).then((r) => r.json());
    const byName = (file) => library.samples.find((s) => s.filename === file);
    // After a swap: pad 1 holds the odd "Hi|Hat" sound, every other pad a plain one; given out of order.
    const pads = Array.from({ length: 16 }, (_, p) => ({ ...byName(p === 0 ? ODD[6] : `plain ${p % 12}.wav`), pad_index: p }));
    const swapped = await fetch(`http://127.0.0.1:${engine.port}/api/vault/sync`, {
      method: 'POST',
      headers: { 'Content-Type': 'application/json' },
      body: JSON.stringify({ vault_path: vault, kit: { kit_name: KITS[1].name, vibe: 'Late Night', kit_id: 2, selected_samples: [...pads].reverse() } }),
    }).then((r) => r.json());
    assert.equal(swapped.status, 'ok', JSON.stringify(swapped));
    assert.equal(swapped.kits_synced, 3);
    const { rows } = render(readFileSync(join(vault, 'Kits', 'Hat_Trick _Vol_ 2.md'), 'utf8'));
    assert.deepEqual(
      rows.map((r) => [r[0], r[1], r[2]]),
      pads.map((s, p) => [String(p + 1), ROLES[p], s.filename]),
    );
  });
});
