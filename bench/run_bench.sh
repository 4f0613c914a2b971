#!/usr/bin/env bash
# Compares kthelper with the shell idiom and with chmod -R on generated trees,
# and kthelper 4 with chmod -R on a copy of real system folders set to 777.
#   bench/run_bench.sh [build dir] [entries...]     (default: build 10000 100000)
# Configure a Release build with -DTALLOWMERE_BENCH=ON first. Trees are made
# under <build dir>/bench-trees and kept for later runs; before every timed
# run the tree is put back as it was made (every mode, its attributes) by a
# quick pass, not copied again.
# Each row runs every command BENCH_RUNS times (3 by default), in rounds whose
# order turns, and prints the medians: wall seconds, CPU seconds (user and
# system), the ratios (median of each round's ratio) and the bytes per entry
# beyond what a run on an empty folder holds. A cold row for the largest tree
# runs chmod -R and kthelper 4 after dropping the files' data from memory
# (posix_fadvise DONTNEED per file: drop_caches would empty the whole
# machine's cache). BENCH_REAL=0 leaves out the real-tree row; BENCH_REAL_FROM
# names the folders it copies (default /usr/bin /usr/lib/x86_64-linux-gnu).
set -euo pipefail
build=$(cd "${1:-build}" && pwd)
shift || true
sizes=("$@")
[ ${#sizes[@]} -gt 0 ] || sizes=(10000 100000)
runs=${BENCH_RUNS:-3}
export LC_ALL=C
trees="$build/bench-trees"
mkdir -p "$trees"
measure="$build/bench_measure"

median() { printf '%s\n' "$@" | sort -g | awk '{ v[NR] = $1 } END { print (NR % 2) ? v[(NR + 1) / 2] : (v[NR / 2] + v[NR / 2 + 1]) / 2 }'; }
field() { echo "$1" | cut -d' ' -f"$2"; }

# The tree back in its broken state (not timed); with "cold", its files' data
# dropped from memory too.
broken() {
  "$build/bench_make_tree" --break "$tree" "$n"
  sync
  [ "${cold:-}" != 1 ] || "$build/bench_make_tree" --cold "$tree"
}

# Runs each named command (cmd_<name>) once per round on the broken tree, the
# order turning each round; leaves "<wall> <KiB> <cpu>" of every run in
# result_<name>_<round>.
declare -A result
rounds() {
  local names=("$@") k r i name
  k=${#names[@]}
  for r in $(seq 1 "$runs"); do
    for i in $(seq 0 $((k - 1))); do
      name=${names[$(((i + r - 1) % k))]}
      broken
      # A run that leaves something alone (a copy's hard links) exits 1: it is timed all the same.
      result[$name,$r]=$("$measure" "${cmd[$name]}"${args[$name]:+ ${args[$name]}} "$tree" || true)
    done
  done
}
# The median of a column (1 wall, 2 KiB, 3 CPU) of a command's runs.
med() {
  local v=() r
  for r in $(seq 1 "$runs"); do v+=("$(field "${result[$1,$r]}" "$2")"); done
  median "${v[@]}"
}
# The median of the rounds' wall-time ratios a / b.
ratio() {
  local v=() r
  for r in $(seq 1 "$runs"); do
    v+=("$(awk -v a="$(field "${result[$1,$r]}" 1)" -v b="$(field "${result[$2,$r]}" 1)" 'BEGIN { print a / b }')")
  done
  median "${v[@]}"
}

declare -A cmd args
cmd[idiom]=/bin/sh
cmd[chmodR]=/bin/chmod args[chmodR]="-R u=rwX,go=rX"
cmd[k4]=$build/kthelper args[k4]=4
cmd[k20]=$build/kthelper args[k20]=20
# Arguments are split on blanks: the idiom goes through a file of its own.
idiomScript="$trees/idiom.sh"
printf '%s\n' 'find "$1" -type d -print0 | xargs -0 chmod 755; find "$1" -type f -print0 | xargs -0 chmod 644' >"$idiomScript"
args[idiom]=$idiomScript

# What kthelper holds on an empty folder, subtracted from every peak.
empty="$trees/empty"
mkdir -p "$empty"
e4=() e20=()
for r in 1 2 3; do
  e4+=("$(field "$("$measure" "$build/kthelper" 4 "$empty")" 2)")
  e20+=("$(field "$("$measure" "$build/kthelper" 20 "$empty")" 2)")
done
empty4=$(median "${e4[@]}")
empty20=$(median "${e20[@]}")

echo "load: $(cut -d' ' -f1-3 /proc/loadavg); medians of $runs runs; an empty run holds $empty4 KiB (kthelper 4)"
printf '%9s %8s %8s %8s %8s %8s %8s %8s %8s %9s %9s %8s %8s %8s %8s\n' entries idiom_s chmodR_s k4_s k20_s \
  idiomCPU chmodCPU k4CPU k20CPU k4/idiom k4/chmodR k20/idiom k4cpu/cR k4_B/e k20_B/e
declare -A k4time k20time
largest=0
for n in "${sizes[@]}"; do
  tree="$trees/tree-$n"
  [ -d "$tree" ] || "$build/bench_make_tree" "$tree" "$n"
  [ "$n" -le "$largest" ] || largest=$n
  count=$(find "$tree" | wc -l)
  rounds idiom chmodR k4 k20
  broken
  k4time[$n]=$(med k4 1)
  k20time[$n]=$(med k20 1)
  awk -v n="$count" -v i="$(med idiom 1)" -v c="$(med chmodR 1)" -v a="$(med k4 1)" -v b="$(med k20 1)" \
    -v ic="$(med idiom 3)" -v cc="$(med chmodR 3)" -v ac="$(med k4 3)" -v bc="$(med k20 3)" \
    -v r1="$(ratio k4 idiom)" -v r2="$(ratio k4 chmodR)" -v r3="$(ratio k20 idiom)" \
    -v am="$(med k4 2)" -v bm="$(med k20 2)" -v e4="$empty4" -v e20="$empty20" 'BEGIN {
    printf "%9d %8.3f %8.3f %8.3f %8.3f %8.3f %8.3f %8.3f %8.3f %9.2f %9.2f %8.2f %8.2f %8.0f %8.0f\n", n, i, c, a, b,
           ic, cc, ac, bc, r1, r2, r3, ac / cc, (am - e4) * 1024 / n, (bm - e20) * 1024 / n }'
done
if [ -n "${k4time[100000]:-}" ] && [ -n "${k4time[1000000]:-}" ]; then
  awk -v a="${k4time[1000000]}" -v b="${k4time[100000]}" -v c="${k20time[1000000]}" -v d="${k20time[100000]}" \
    'BEGIN { printf "1M / 100k time ratio: kthelper 4 %.2f, kthelper 20 %.2f\n", a / b, c / d }'
fi

# The largest tree again, its files' data dropped from memory before each run.
n=$largest
tree="$trees/tree-$n"
cold=1
rounds chmodR k4
cold=0
broken
awk -v n="$n" -v c="$(med chmodR 1)" -v a="$(med k4 1)" -v r="$(ratio k4 chmodR)" \
  -v cc="$(med chmodR 3)" -v ac="$(med k4 3)" 'BEGIN {
  printf "cold %d (file data dropped): chmod -R %.3f s (CPU %.3f), kthelper 4 %.3f s (CPU %.3f), k4/chmodR %.2f\n",
         n, c, cc, a, ac, r }'

# Real folders, copied once, with every entry set to 777 before each run
# (links keep theirs).
if [ "${BENCH_REAL:-1}" != 0 ]; then
  from=(${BENCH_REAL_FROM:-/usr/bin /usr/lib/x86_64-linux-gnu})
  tree="$trees/real"
  [ -z "${BENCH_REAL_FROM:-}" ] || tree="$trees/real-$(echo "${from[*]}" | md5sum | cut -c1-8)"
  if [ ! -d "$tree" ]; then
    mkdir -p "$tree.tmp"
    for f in "${from[@]}"; do
      [ -d "$f" ] && cp -a "$f" "$tree.tmp/$(basename "$f")"
    done
    mv "$tree.tmp" "$tree"
  fi
  broken() {
    chmod -R 777 "$tree"
    sync
  }
  count=$(find "$tree" | wc -l)
  rounds chmodR k4
  broken
  awk -v n="$count" -v c="$(med chmodR 1)" -v a="$(med k4 1)" -v r="$(ratio k4 chmodR)" -v cc="$(med chmodR 3)" \
    -v ac="$(med k4 3)" -v am="$(med k4 2)" -v e4="$empty4" -v what="${from[*]}" 'BEGIN {
    printf "real tree (%s), %d entries at 777: chmod -R %.3f s (CPU %.3f), kthelper 4 %.3f s (CPU %.3f), k4/chmodR %.2f, CPU %.2f, k4 %.0f B/entry\n",
           what, n, c, cc, a, ac, r, ac / cc, (am - e4) * 1024 / n }'
fi
# The same calls with nothing between them, one thread: the floor of the CPU rows.
if [ -x "$build/bench_call_floor" ]; then
  "$build/bench_call_floor" "$trees" 20000 "$runs"
else
  echo "call floor: build bench_call_floor for this row"
fi
echo "load: $(cut -d' ' -f1-3 /proc/loadavg)"
