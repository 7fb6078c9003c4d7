// Finds import cycles between the folders of the web UI's sources. A folder
// is a unit: a top-level folder of src, or one folder under src/features; a
// file directly in src is a unit of its own. Imports inside a unit may go
// round; a unit that reaches itself through another unit is a cycle, which
// makes the two depend on each other and so ends the split into features.
import { readdirSync, readFileSync } from 'node:fs';
import { join, posix, relative, sep } from 'node:path';

const SOURCE = /\.(ts|tsx|js|jsx|mjs)$/;
// static imports and re-exports, side-effect imports and dynamic imports
const IMPORT =
  /(?:\bimport\s+(?:type\s+)?(?:[^'"]*?\s+from\s+)?|\bexport\s+(?:type\s+)?[^'"]*?\s+from\s+|\bimport\s*\(\s*)['"](\.[^'"]*)['"]/g;

function sourceFiles(root: string, folder = root): string[] {
  const found: string[] = [];
  for (const entry of readdirSync(folder, { withFileTypes: true })) {
    const path = join(folder, entry.name);
    if (entry.isDirectory()) found.push(...sourceFiles(root, path));
    else if (SOURCE.test(entry.name)) found.push(relative(root, path).split(sep).join('/'));
  }
  return found;
}

// The unit a source path (relative to the root, with '/') belongs to.
export function unitOf(path: string): string {
  const parts = path.split('/');
  if (parts.length === 1) return parts[0].replace(SOURCE, '');
  if (parts[0] === 'features' && parts.length > 2) return `features/${parts[1]}`;
  return parts[0];
}

// unit -> Map(unit it imports -> one "file -> target" line that shows it)
export function unitGraph(root: string): Map<string, Map<string, string>> {
  const graph = new Map<string, Map<string, string>>();
  for (const file of sourceFiles(root)) {
    const from = unitOf(file);
    const edges = graph.get(from) ?? new Map<string, string>();
    graph.set(from, edges);
    const text = readFileSync(join(root, file), 'utf8');
    for (const match of text.matchAll(IMPORT)) {
      const target = posix.normalize(posix.join(posix.dirname(file), match[1]));
      if (target.startsWith('..')) continue;
      const to = unitOf(target);
      if (to !== from && !edges.has(to)) edges.set(to, `${file} -> ${match[1]}`);
    }
  }
  return graph;
}

// Each cycle once, as the list of units it passes with the import that
// makes each step, found by a depth-first walk.
export function folderCycles(root: string): string[][] {
  const graph = unitGraph(root);
  const state = new Map<string, 'open' | 'done'>(); // unit -> 'open' while on the path, 'done' after
  const path: string[] = [];
  const cycles: string[][] = [];
  const seen = new Set<string>();
  const visit = (unit: string) => {
    state.set(unit, 'open');
    path.push(unit);
    for (const next of (graph.get(unit) ?? new Map<string, string>()).keys()) {
      if (state.get(next) === 'open') {
        const ring = path.slice(path.indexOf(next));
        const key = [...ring].sort().join(' ');
        if (!seen.has(key)) {
          seen.add(key);
          cycles.push(ring.map((u, i) => graph.get(u)?.get(ring[(i + 1) % ring.length]) ?? u));
        }
      } else if (!state.has(next)) {
        visit(next);
      }
    }
    path.pop();
    state.set(unit, 'done');
  };
  for (const unit of [...graph.keys()].sort()) if (!state.has(unit)) visit(unit);
  return cycles;
}
