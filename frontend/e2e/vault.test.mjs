// The notes the engine writes into a vault, read back by a standard Markdown
// parser: names holding "|" and line breaks (and a backslash right before a
// "|") must leave every table row with its header's cells in their columns,
// the sample link whole in its cell, and each heading on one line.
import { after, before, describe, test } from 'node:test';
import assert from 'node:assert/strict';
import { execFileSync } from 'node:child_process';
import { mkdtempSync, readdirSync, readFileSync, rmSync } from 'node:fs';
import { tmpdir } from 'node:os';
import { join } from 'node:path';
import { marked } from 'marked';
import { engineBinary, freePort, startEngine } from './harness.mjs';

const binary = engineBinary();

// The sounds and kits, as the library holds them.
const SOUNDS = [
  { id: 1, file: 'Hi|Hat\nOpen.wav', path: '/lib/Hi|Hat\nOpen.wav', category: 'Hi|hat', note: 'C|D', rating: 2 },
  { id: 2, file: 'odd\\|name.wav', path: '/lib/odd\\|name.wav', category: 'Kick', note: 'E', rating: 1 },
  { id: 3, file: 'Plain Kick.wav', path: '/lib/Plain Kick.wav', category: 'Kick', note: 'F', rating: 1 },
];
const KITS = [
  { id: 1, name: 'Hat|Trick\nVol 2', vibe: 'Late\r\nNight', sounds: [1, 2, 3] },
  { id: 2, name: 'Plain Kit', vibe: 'Boom Bap', sounds: [3] },
];

// A text as an SQL literal, line breaks included.
const lit = (s) => `'${s.replaceAll("'", "''").replaceAll('\r', "' || char(13) || '").replaceAll('\n', "' || char(10) || '")}'`;
const oneLine = (s) => s.replace(/\r\n|\r|\n/g, ' ');

// What a reader sees of a cell: its inline tokens as plain text.
function seen(tokens) {
  return tokens
    .map((t) => {
      if (t.tokens) return seen(t.tokens);
      return t.type === 'codespan' ? `\`${t.text}\`` : t.text;
    })
    .join('');
}

// The one table of a note, each row's cells as a reader sees them; the
// parser pads short rows and drops extra cells, so every check is on content.
function table(markdown) {
  const tokens = marked.lexer(markdown.replace(/^---\n[\s\S]*?\n---\n/, ''));
  const tables = tokens.filter((t) => t.type === 'table');
  assert.equal(tables.length, 1, 'one table');
  return {
    tokens,
    header: tables[0].header.map((c) => seen(c.tokens)),
    rows: tables[0].rows.map((r) => r.map((c) => seen(c.tokens))),
  };
}

describe('vault notes through a Markdown parser', { skip: binary ? false : 'no engine binary built' }, () => {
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

  test('the ledger keeps one row per rated sound, every cell in its column', () => {
    assert.equal(reply.status, 'ok', JSON.stringify(reply));
    const { header, rows } = table(readFileSync(join(vault, 'Voting_Preferences_Ledger.md'), 'utf8'));
    assert.deepEqual(header, ['Rating', 'Sound Name', 'Category', 'Key / Pitch', 'Tags', 'File Path']);
    const labels = { 2: '⭐ Favorite (+2)', 1: '👍 Liked (+1)' };
    // newest first, as the library lists them
    const want = [...SOUNDS]
      .sort((a, b) => b.id - a.id)
      .map((s) => [labels[s.rating], oneLine(s.file), `\`${s.category}\``, `\`${s.note}\``, '', `\`${oneLine(s.path)}\``]);
    // A backslash right before a "|" reads as written in plain text; inside a
    // code span the table's own escape stays visible.
    want.find((r) => r[1] === 'odd\\|name.wav')[5] = '`/lib/odd\\\\|name.wav`';
    assert.deepEqual(rows, want);
  });

  test('each kit sheet has its heading on one line and a whole pad table with its sample links', () => {
    assert.equal(reply.kits_synced, 2);
    assert.deepEqual(reply.sheet_errors, []);
    assert.deepEqual(readdirSync(join(vault, 'Kits')).sort(), ['Hat_Trick_Vol 2.md', 'Plain Kit.md']);
    const roles = ['Pad 1 (A01) · Kick', 'Pad 2 (A02) · Snare', 'Pad 3 (A03) · Clap / Layer'];
    for (const kit of KITS) {
      const file = kit.id === 1 ? 'Hat_Trick_Vol 2.md' : 'Plain Kit.md';
      const { tokens, header, rows } = table(readFileSync(join(vault, 'Kits', file), 'utf8'));
      const heading = tokens.find((t) => t.type === 'heading' && t.depth === 1);
      assert.equal(heading.text, `🥁 ${oneLine(kit.name)} — Production Kit Sheet`);
      const quote = tokens.find((t) => t.type === 'blockquote');
      assert.match(quote.text, new RegExp(`^Vibe: \\*\\*${oneLine(kit.vibe)}\\*\\* · Target`));
      assert.deepEqual(header, ['Pad', 'Role', 'Sample Name', 'Note / Pitch', 'Category', 'Tags', 'File Link']);
      const want = kit.sounds.map((id, i) => {
        const s = SOUNDS.find((x) => x.id === id);
        const link = oneLine(s.file).replace(/[/\\|]/g, '_');
        return [String(i + 1), roles[i], `[[Samples/${link}|${oneLine(s.file)}]]`, `\`${s.note}\``, `\`${s.category}\``, '', `\`${oneLine(s.path)}\``];
      });
      for (const row of want) if (row[6] === '`/lib/odd\\|name.wav`') row[6] = '`/lib/odd\\\\|name.wav`';
      assert.deepEqual(rows, want, file);
    }
  });
});
