import { mkdirSync, mkdtempSync, rmSync, writeFileSync } from 'node:fs';
import { tmpdir } from 'node:os';
import { dirname, join } from 'node:path';
import { afterEach, describe, expect, it } from 'vitest';
import { folderCycles, unitOf } from './folderCycles';

const SOURCES = join(__dirname, '..', 'src');

let probe: string | undefined;
afterEach(() => {
  if (probe) rmSync(probe, { recursive: true, force: true });
  probe = undefined;
});

// A small source tree: path -> text.
function tree(files: Record<string, string>): string {
  probe = mkdtempSync(join(tmpdir(), 'folder-cycles-'));
  for (const [path, text] of Object.entries(files)) {
    mkdirSync(dirname(join(probe, path)), { recursive: true });
    writeFileSync(join(probe, path), text);
  }
  return probe;
}

describe('folders of the web UI', () => {
  it('import one another without a cycle', () => {
    expect(folderCycles(SOURCES)).toEqual([]);
  });
});

describe('the cycle check', () => {
  it('names each feature folder, each top-level folder and each top-level file a unit', () => {
    expect(
      ['features/kit/model.ts', 'features/kit/parts/Pad.tsx', 'frame/types.ts', 'AppFrame.tsx', 'features/x.ts'].map(unitOf),
    ).toEqual(['features/kit', 'features/kit', 'frame', 'AppFrame', 'features']);
  });

  it.each([
    ['a static import', "import { b } from '../b/b';"],
    ['a type import over lines', "import type {\n  B,\n} from '../b/b';"],
    ['a re-export', "export { b } from '../b/b';"],
    ['a dynamic import', "const b = () => import('../b/b');"],
  ])('finds a cycle between two features closed by %s', (_name, back) => {
    const root = tree({
      'features/a/a.ts': back,
      'features/b/b.ts': "import { a } from '../a/a';\nexport const b = a;",
    });
    const cycles = folderCycles(root);
    expect(cycles).toHaveLength(1);
    expect(cycles[0].join(' | ')).toMatch(/features\/a\/a\.ts -> \.\.\/b\/b/);
    expect(cycles[0].join(' | ')).toMatch(/features\/b\/b\.ts -> \.\.\/a\/a/);
  });

  it('follows a cycle through a shared folder and a top-level file', () => {
    const root = tree({
      'features/a/a.ts': "import { s } from '../../shared/s';",
      'shared/s.ts': "import { v } from '../views';",
      'views/index.tsx': "import { a } from '../features/a/a';",
    });
    expect(folderCycles(root)).toHaveLength(1);
  });

  it('lets files of one folder import each other and imports point one way', () => {
    const root = tree({
      'features/a/one.ts': "import { two } from './two';",
      'features/a/two.ts': "import { one } from './one';\nimport { s } from '../../shared/s';",
      'shared/s.ts': "import { n } from 'react';\nexport const s = 'from \"../features/a/one\"';",
      'main.tsx': "import { one } from './features/a/one';",
    });
    expect(folderCycles(root)).toEqual([]);
  });
});
