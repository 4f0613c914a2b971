#!/usr/bin/env bash
# Compares kthelper with the shell idiom and with chmod -R on generated trees,
# and kthelper 4 with chmod -R on a copy of real system folders set to 777.
#   bench/run_bench.sh [build dir] [entries...]     (default: build 10000 100000)
# Configure a Release build with -DTALLOWMERE_BENCH=ON first. Trees are made
# under <build dir>/bench-trees and kept for later runs; before every timed
# run the tree is put back as it was made (every mode, its attributes) by a
# quick pass, not copied again. BENCH_REAL=0 leaves out the real-tree row.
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

# The tree back in its broken state (not timed).
broken() {
  "$build/bench_make_tree" --break "$tree" "$n"
  sync
}

# Best of two runs, each on the broken tree: "<seconds> <KiB>".
best() {
  local a b
  broken; a=$("$measure" "$@")
  broken; b=$("$measure" "$@")
  if awk -v x="${a%% *}" -v y="${b%% *}" 'BEGIN { exit !(x <= y) }'; then echo "$a"; else echo "$b"; fi
}

echo "load: $(cut -d' ' -f1-3 /proc/loadavg)"
declare -A k4time k20time
printf '%9s %9s %9s %9s %9s %9s %9s %9s %10s %10s\n' entries idiom_s chmodR_s k4_s k20_s \
  k4/idiom k4/chmodR k20/idiom k4_B/entry k20_B/entry
for n in "${sizes[@]}"; do
  tree="$trees/tree-$n"
  [ -d "$tree" ] || "$build/bench_make_tree" "$tree" "$n"
  count=$(find "$tree" | wc -l)
  idiom_r=$(best /bin/sh -c "$idiom" "$tree")
  chmodr=$(best /bin/chmod -R u=rwX,go=rX "$tree")
  k4=$(best "$build/kthelper" 4 "$tree")
  k20=$(best "$build/kthelper" 20 "$tree")
  broken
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

# Real folders: a copy of /usr/bin and /usr/lib/x86_64-linux-gnu, made once,
# with every entry set to 777 before each run (links keep theirs).
if [ "${BENCH_REAL:-1}" != 0 ]; then
  tree="$trees/real"
  if [ ! -d "$tree" ]; then
    mkdir -p "$tree.tmp"
    for from in /usr/bin /usr/lib/x86_64-linux-gnu; do
      [ -d "$from" ] && cp -a "$from" "$tree.tmp/$(basename "$from")"
    done
    mv "$tree.tmp" "$tree"
  fi
  broken() {
    chmod -R 777 "$tree"
    sync
  }
  count=$(find "$tree" | wc -l)
  chmodr=$(best /bin/chmod -R u=rwX,go=rX "$tree")
  k4=$(best "$build/kthelper" 4 "$tree")
  broken
  awk -v n="$count" -v c="$chmodr" -v a="$k4" 'BEGIN {
    split(c, C, " "); split(a, A, " ");
    printf "real tree, %d entries at 777: chmod -R %.3f s, kthelper 4 %.3f s, k4/chmodR %.2f, k4 %.0f B/entry\n",
           n, C[1], A[1], A[1] / C[1], A[2] * 1024 / n }'
fi
echo "load: $(cut -d' ' -f1-3 /proc/loadavg)"
