#!/usr/bin/env bash
# Builds everything with the test-only settings (and the benchmarks, built
# but not run, so that a change that breaks one fails) and runs all tests. A
# compiler warning in the build fails the run.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
cd "$root"
log=$(mktemp)
trap 'rm -f "$log"' EXIT
TM_CMAKE_ARGS="-DTALLOWMERE_TEST_SETTINGS=ON -DTALLOWMERE_BENCH=ON ${TM_CMAKE_ARGS:-}" "$root/scripts/build.sh" 2>&1 | tee "$log"
if grep -E '(^|: )warning:' "$log" >/dev/null; then
  echo "The build printed compiler warnings:" >&2
  grep -E -A3 '(^|: )warning:' "$log" >&2
  exit 1
fi
ctest --test-dir build --output-on-failure -j"${TM_JOBS:-$(nproc)}" --timeout 300
