#!/usr/bin/env bash
# Every test of the web UI: type check and production build, the component
# tests (Vitest) and the end-to-end tests (Chromium against the built UI and
# the real engine). Ends with one line "N passed, N failed" and a non-zero
# status when anything failed or was skipped: a skipped case is one that
# could not fail, and only a missing display excuses it.
#   TESSALOOP_ENGINE_BIN  the engine for the end-to-end tests
#                         (default: build/bin/tessaloop-engine of the repository)
set -uo pipefail
cd "$(dirname "$0")/.."
mkdir -p test-results

[ -d node_modules ] || npm ci --no-audit --no-fund --loglevel=error

passed=0
failed=0
skipped=0
vs=0

echo "[frontend] type check and build"
if npm run --silent build >test-results/build.log 2>&1; then
  passed=$((passed + 1))
else
  cat test-results/build.log
  failed=$((failed + 1))
fi

echo "[frontend] component tests"
rm -f test-results/vitest.json
npx vitest run --reporter=default --reporter=json --outputFile.json=test-results/vitest.json
vitest_status=$?
if [ -f test-results/vitest.json ]; then
  read -r vp vf vs < <(node -e '
    const r = require("./test-results/vitest.json");
    // a file that fails to load counts once even when it ran no test
    const broken = r.numFailedTestSuites > 0 && r.numFailedTests === 0 ? 1 : 0;
    console.log(r.numPassedTests, r.numFailedTests + broken, r.numPendingTests + r.numTodoTests);')
  [ "$vitest_status" -ne 0 ] && [ "$vf" -eq 0 ] && vf=1
  passed=$((passed + vp)); failed=$((failed + vf)); skipped=$((skipped + vs))
else
  failed=$((failed + 1))
fi

# The benchmark prints figures only; this small run shows that it still runs.
echo "[frontend] matchmaker benchmark (smoke run)"
if node bench/matchmaker.bench.mjs 2000 2 >test-results/bench.log 2>&1; then
  passed=$((passed + 1))
else
  cat test-results/bench.log
  failed=$((failed + 1))
fi

echo "[frontend] end-to-end tests"
node e2e/run.mjs | tee test-results/e2e.log
line=$(grep -E '^e2e: [0-9]+ passed, [0-9]+ failed' test-results/e2e.log | tail -n1)
if [ -n "$line" ]; then
  ep=$(echo "$line" | sed -E 's/^e2e: ([0-9]+) passed.*/\1/')
  ef=$(echo "$line" | sed -E 's/.* ([0-9]+) failed.*/\1/')
  es=$(echo "$line" | grep -oE '[0-9]+ skipped' | grep -oE '[0-9]+' || echo 0)
  passed=$((passed + ep)); failed=$((failed + ef)); skipped=$((skipped + ${es:-0}))
else
  failed=$((failed + 1))
fi

# Skips for another reason than a missing display fail the run; component
# tests never need a display, so none of theirs is excused.
excused=$(grep -E '^skipped: ' test-results/e2e.log | grep -ciE 'display' || true)
refused=$((skipped - ${excused:-0}))
if [ "$refused" -gt 0 ]; then
  echo "[frontend] $refused case(s) skipped for another reason than a missing display:"
  grep -E '^skipped: ' test-results/e2e.log | grep -viE 'display' || true
  [ "$vs" -gt 0 ] 2>/dev/null && echo "  $vs component test(s) skipped"
fi
if [ "$skipped" -gt 0 ]; then
  echo "frontend: $passed passed, $failed failed, $skipped skipped"
else
  echo "frontend: $passed passed, $failed failed"
fi
[ "$failed" -eq 0 ] && [ "$refused" -eq 0 ]
