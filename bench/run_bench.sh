#!/usr/bin/env bash
# Compares kthelper with the shell idiom and with chmod -R on generated trees.
#   bench/run_bench.sh [build dir] [entries...]     (default: build 10000 100000)
# Configure a Release build with -DTALLOWMERE_BENCH=ON first. Trees are made
# under <build dir>/bench-trees and kept for later runs; every timed run works
# on a fresh copy whose modes all need changing and whose attributes are there.
set -euo pipefail
build=$(cd "${1:-build}" && pwd)
shift || true
sizes=("$@")
[ ${#sizes[@]} -gt 0 ] || sizes=(10000 100000)
export LC_ALL=C
trees="$build/bench-trees"
mkdir -p "$trees"
measure="$build/bench_measure"
idiom='find "$0" -type d -print0 | xargs -0 chmod 755; find "$0" -type f -print0 | xargs -0 chmod 644'

# A fresh copy of the tree, its attributes kept (not timed).
fresh() {
  rm -rf "$work"
  cp -a "$tree" "$work"
  sync
}

# Best of two runs on fresh copies: "<seconds> <KiB>".
best() {
  local a b
  fresh; a=$("$measure" "$@")
  fresh; b=$("$measure" "$@")
  if awk -v x="${a%% *}" -v y="${b%% *}" 'BEGIN { exit !(x <= y) }'; then echo "$a"; else echo "$b"; fi
}

declare -A k4time k20time
printf '%9s %9s %9s %9s %9s %9s %9s %9s %10s %10s\n' entries idiom_s chmodR_s k4_s k20_s \
  k4/idiom k4/chmodR k20/idiom k4_B/entry k20_B/entry
for n in "${sizes[@]}"; do
  tree="$trees/tree-$n"
  work="$trees/work-$n"
  [ -d "$tree" ] || "$build/bench_make_tree" "$tree" "$n"
  count=$(find "$tree" | wc -l)
  idiom_r=$(best /bin/sh -c "$idiom" "$work")
  chmodr=$(best /bin/chmod -R u=rwX,go=rX "$work")
  k4=$(best "$build/kthelper" 4 "$work")
  k20=$(best "$build/kthelper" 20 "$work")
  rm -rf "$work"
  k4time[$n]=${k4%% *}
  k20time[$n]=${k20%% *}
  awk -v n="$count" -v i="$idiom_r" -v c="$chmodr" -v a="$k4" -v b="$k20" 'BEGIN {
    split(i, I, " "); split(c, C, " "); split(a, A, " "); split(b, B, " ");
    printf "%9d %9.3f %9.3f %9.3f %9.3f %9.2f %9.2f %9.2f %10.0f %10.0f\n", n, I[1], C[1], A[1], B[1],
           A[1] / I[1], A[1] / C[1], B[1] / I[1], A[2] * 1024 / n, B[2] * 1024 / n }'
done
if [ -n "${k4time[100000]:-}" ] && [ -n "${k4time[1000000]:-}" ]; then
  awk -v a="${k4time[1000000]}" -v b="${k4time[100000]}" -v c="${k20time[1000000]}" -v d="${k20time[100000]}" \
    'BEGIN { printf "1M / 100k time ratio: kthelper 4 %.2f, kthelper 20 %.2f\n", a / b, c / d }'
fi
