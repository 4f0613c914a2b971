#!/usr/bin/env bash
# Compares kthelper with the shell idiom on generated trees.
#   bench/run_bench.sh [build dir] [entries...]     (default: build 10000 100000)
# Configure with -DTALLOWMERE_BENCH=ON first. Trees are made under
# <build dir>/bench-trees and kept for later runs.
set -euo pipefail
build=$(cd "${1:-build}" && pwd)
shift || true
sizes=("$@")
[ ${#sizes[@]} -gt 0 ] || sizes=(10000 100000)
export LC_ALL=C
trees="$build/bench-trees"
mkdir -p "$trees"
measure="$build/bench_measure"

# Best of two runs: "<seconds> <KiB>".
best() {
  local a b
  a=$("$measure" "$@")
  b=$("$measure" "$@")
  if awk -v x="${a%% *}" -v y="${b%% *}" 'BEGIN { exit !(x <= y) }'; then echo "$a"; else echo "$b"; fi
}

declare -A k4time
printf '%9s %9s %9s %9s %8s %8s %10s %10s\n' entries idiom_s k4_s k20_s k4/idiom k20/idiom k4_B/entry k20_B/entry
for n in "${sizes[@]}"; do
  tree="$trees/tree-$n"
  [ -d "$tree" ] || "$build/bench_make_tree" "$tree" "$n"
  count=$(find "$tree" | wc -l)
  idiom=$(best /bin/sh -c 'find "$0" -type d -print0 | xargs -0 chmod 755; find "$0" -type f -print0 | xargs -0 chmod 644' "$tree")
  k4=$(best "$build/kthelper" 4 "$tree")
  k20=$(best "$build/kthelper" 20 "$tree")
  k4time[$n]=${k4%% *}
  awk -v n="$count" -v i="$idiom" -v a="$k4" -v b="$k20" 'BEGIN {
    split(i, I, " "); split(a, A, " "); split(b, B, " ");
    printf "%9d %9.3f %9.3f %9.3f %8.2f %8.2f %10.0f %10.0f\n", n, I[1], A[1], B[1], A[1] / I[1], B[1] / I[1],
           A[2] * 1024 / n, B[2] * 1024 / n }'
done
if [ -n "${k4time[100000]:-}" ] && [ -n "${k4time[1000000]:-}" ]; then
  awk -v a="${k4time[1000000]}" -v b="${k4time[100000]}" 'BEGIN { printf "kthelper 4: 1M / 100k time ratio %.2f\n", a / b }'
fi
