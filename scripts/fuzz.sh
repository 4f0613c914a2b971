#!/usr/bin/env bash
# Builds the fuzz targets of fuzz/ with clang, libFuzzer and the address and
# undefined-behaviour sanitizers into ./build-fuzz, and fuzzes each for the
# given seconds (60 when none is given), from its seed corpus and the inputs
# that once failed; the targets named after the seconds alone, else all of
# them, up to TM_JOBS (default: the CPUs) at a time.
#   scripts/fuzz.sh [SECONDS [TARGET...]]
# What a run adds to a corpus stays in build-fuzz/corpus/<target> for the
# next run; an input that breaks a target is written to
# build-fuzz/crashes/<target>/ (emptied as its run starts) and the script
# fails, with the target's log.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
cd "$root"
seconds=${1:-60}
[ $# -gt 0 ] && shift
jobs=${TM_JOBS:-$(nproc)}

"$root/scripts/install-deps.sh"

targets=("$@")
if [ ${#targets[@]} -eq 0 ]; then
  for dir in fuzz/*/; do
    name=$(basename "$dir")
    [ "$name" = common ] || targets+=("$name")
  done
fi

launcher=()
command -v ccache >/dev/null && launcher=(-DCMAKE_CXX_COMPILER_LAUNCHER=ccache -DCMAKE_C_COMPILER_LAUNCHER=ccache)
cmake -S . -B build-fuzz -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo -DCMAKE_C_COMPILER=clang \
  -DCMAKE_CXX_COMPILER=clang++ -DTALLOWMERE_FUZZ=ON -DTALLOWMERE_TESTS=OFF "${launcher[@]}" >/dev/null
cmake --build build-fuzz -j"$jobs" --target "${targets[@]/#/fuzz_}"

export QT_QPA_PLATFORM=offscreen
export UBSAN_OPTIONS=print_stacktrace=1
fuzz_one() {
  local name=$1 inputs=()
  rm -rf "build-fuzz/crashes/$name"
  mkdir -p "build-fuzz/corpus/$name" "build-fuzz/crashes/$name"
  for dir in "fuzz/$name/corpus" "fuzz/$name/regressions"; do
    [ -d "$dir" ] && inputs+=("$dir")
  done
  "build-fuzz/fuzz_$name" -max_total_time="$seconds" -print_final_stats=1 -timeout=20 -max_len=8192 \
    -artifact_prefix="build-fuzz/crashes/$name/" "build-fuzz/corpus/$name" "${inputs[@]}" \
    >"build-fuzz/fuzz-$name.log" 2>&1
}

declare -A pids
failed=()
for name in "${targets[@]}"; do
  while [ "$(jobs -rp | wc -l)" -ge "$jobs" ]; do
    wait -n || true
  done
  echo "Fuzzing $name for ${seconds}s"
  fuzz_one "$name" &
  pids[$name]=$!
done
for name in "${targets[@]}"; do
  if wait "${pids[$name]}"; then
    echo "$name: $(grep -E '^#[0-9]+[[:space:]]+DONE' "build-fuzz/fuzz-$name.log" | tail -1)"
    grep -E '^stat::(number_of_executed_units|peak_rss_mb)' "build-fuzz/fuzz-$name.log" | sed "s/^/  /"
  else
    failed+=("$name")
    echo "$name FAILED (build-fuzz/fuzz-$name.log):" >&2
    tail -n 60 "build-fuzz/fuzz-$name.log" >&2
    ls build-fuzz/crashes/"$name"/* >&2 2>/dev/null || true
  fi
done
if [ ${#failed[@]} -gt 0 ]; then
  echo "Faults found by: ${failed[*]}. Keep each input as a row in fuzz/<target>/regressions once it is mended." >&2
  exit 1
fi
