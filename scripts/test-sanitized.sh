#!/usr/bin/env bash
# Builds everything with AddressSanitizer and UndefinedBehaviorSanitizer into
# ./build-asan (a build of its own, with the test-only settings) and runs all
# tests there. Any report of either sanitizer fails the run, also one made by
# a program a test starts: every report is written to a file as well, and the
# files are looked for after the run. Leaks are reported too; the ones of the
# system's libraries are listed in scripts/sanitizer-leaks.supp. The map of
# unreached code is not checked here: scripts/test.sh checks it on the same
# sources.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
cd "$root"

"$root/scripts/install-deps.sh"

build="$root/build-asan"
sanitize="-fsanitize=address,undefined -fno-sanitize-recover=all"
flags="-O1 -g -fno-omit-frame-pointer $sanitize"
launcher=()
command -v ccache >/dev/null && launcher=(-DCMAKE_CXX_COMPILER_LAUNCHER=ccache -DCMAKE_C_COMPILER_LAUNCHER=ccache)
cmake -S . -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=Debug -DTALLOWMERE_TEST_SETTINGS=ON -DTALLOWMERE_REACH_CHECK=OFF "${launcher[@]}" \
  "-DCMAKE_C_FLAGS=$flags" "-DCMAKE_CXX_FLAGS=$flags" "-DCMAKE_EXE_LINKER_FLAGS=$sanitize" \
  "-DCMAKE_SHARED_LINKER_FLAGS=$sanitize" "-DCMAKE_MODULE_LINKER_FLAGS=$sanitize"
cmake --build "$build" -j"${TM_JOBS:-$(nproc)}"

reports="$build/sanitizer-reports"
rm -rf "$reports"
mkdir -p "$reports"
export ASAN_OPTIONS="abort_on_error=1:detect_leaks=1:log_path=$reports/asan:log_exe_name=1"
export LSAN_OPTIONS="suppressions=$root/scripts/sanitizer-leaks.supp:print_suppressions=0"
export UBSAN_OPTIONS="halt_on_error=1:print_stacktrace=1:log_path=$reports/ubsan:log_exe_name=1"
status=0
ctest --test-dir "$build" --output-on-failure -j"${TM_JOBS:-$(nproc)}" --timeout 600 || status=$?
if [ -n "$(ls -A "$reports")" ]; then
  echo "The sanitizers reported faults:" >&2
  for report in "$reports"/*; do
    echo "== $report" >&2
    cat "$report" >&2
  done
  exit 1
fi
exit "$status"
