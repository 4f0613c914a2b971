#!/usr/bin/env bash
# Builds everything and runs all tests.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
"$root/scripts/build.sh"
cd "$root"
ctest --test-dir build --output-on-failure -j"${TM_JOBS:-$(nproc)}" --timeout 300
