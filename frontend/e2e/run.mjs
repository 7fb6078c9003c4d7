// Runs the end-to-end tests with node's test runner and prints the closing
// counts; exits non-zero when a test failed.
import { run } from 'node:test';
import { dot } from 'node:test/reporters';
import { readdirSync } from 'node:fs';
import { dirname, join } from 'node:path';
import { fileURLToPath } from 'node:url';

const here = dirname(fileURLToPath(import.meta.url));
// `node e2e/run.mjs frame packBuilder` runs only the files of those names.
const only = process.argv.slice(2);
const files = readdirSync(here)
  .filter((f) => f.endsWith('.test.mjs'))
  .filter((f) => only.length === 0 || only.includes(f.slice(0, -'.test.mjs'.length)))
  .map((f) => join(here, f));

let passed = 0;
let failed = 0;
let skipped = 0;
// A file's limit (its UI build and engine start included) is for a hung file
// only: beside a full CPU load one file can take many minutes, and every
// test inside waits for its own events.
const stream = run({ files, concurrency: 1, timeout: 20 * 60_000 });
// Every skip is named with its reason on a line of its own, so the runner
// around this one can refuse skips that are not for a missing display.
const skip = (e) => {
  skipped++;
  process.stdout.write(`\nskipped: ${e.name}: ${typeof e.skip === 'string' ? e.skip : 'no reason given'}\n`);
};
stream.on('test:pass', (e) => {
  if (e.details?.type === 'suite') {
    if (e.skip) skip(e); // a whole group that could not run here
    return;
  }
  if (e.skip) skip(e);
  else passed++;
});
stream.on('test:fail', (e) => {
  if (e.details?.type === 'suite' && e.details?.error?.failureType === 'subtestsFailed') return;
  failed++;
});
stream.compose(dot).pipe(process.stdout);
stream.on('end', () => {
  const line = `e2e: ${passed} passed, ${failed} failed${skipped ? `, ${skipped} skipped` : ''}`;
  process.stdout.write(`\n${line}\n`);
  process.exitCode = failed > 0 ? 1 : 0;
});
