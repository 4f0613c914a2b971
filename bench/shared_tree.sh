#!/usr/bin/env bash
# kthelper 4 as root on a tree that an ordinary user owns and that was broken
# with chmod -R 777: every folder is writable by others, so each file's one
# name must be proved by the guard's wait on its folder. Times this build's
# kthelper, any other kthelpers named (an older build, say) and chmod -R
# u=rwX,go=rX, in alternated rounds, and prints the medians of wall and CPU
# seconds with the load before and after.
#   bench/shared_tree.sh [build dir] [entries] [other kthelper...]
#   (default: build 100000)
# BENCH_RUNS rounds (5 by default). Run as root. The tree is made under
# <build dir>/bench-trees once and kept; before every timed run it is set to
# 777 again (not timed).
set -euo pipefail
build=$(cd "${1:-build}" && pwd)
n=${2:-100000}
shift 2 || shift $#
others=("$@")
runs=${BENCH_RUNS:-5}
export LC_ALL=C
measure="$build/bench_measure"
trees="$build/bench-trees"
tree="$trees/user777-$n"
mkdir -p "$trees"
if [ ! -d "$tree" ]; then
  "$build/bench_make_tree" "$tree.tmp" "$n"
  chown -R -P 65534:65534 "$tree.tmp"
  mv "$tree.tmp" "$tree"
fi

median() { printf '%s\n' "$@" | sort -g | awk '{ v[NR] = $1 } END { print (NR % 2) ? v[(NR + 1) / 2] : (v[NR / 2] + v[NR / 2 + 1]) / 2 }'; }

names=(chmodR new)
declare -A cmd
cmd[chmodR]="/bin/chmod -R u=rwX,go=rX"
cmd[new]="$build/kthelper 4"
for i in "${!others[@]}"; do
  names+=("other$i")
  cmd[other$i]="${others[$i]} 4"
done

declare -A wall cpu
echo "load before: $(cut -d' ' -f1-3 /proc/loadavg)"
k=${#names[@]}
for r in $(seq 1 "$runs"); do
  for i in $(seq 0 $((k - 1))); do
    name=${names[$(((i + r - 1) % k))]}
    chmod -R 777 "$tree"
    sync
    # A run that leaves something alone exits 1: it is timed all the same.
    read -r w _ c < <($measure ${cmd[$name]} "$tree" || true)
    wall[$name]+="$w "
    cpu[$name]+="$c "
  done
done
echo "load after: $(cut -d' ' -f1-3 /proc/loadavg)"
echo "$(find "$tree" | wc -l) entries, medians of $runs alternated runs"
for name in "${names[@]}"; do
  # shellcheck disable=SC2086
  printf '%-48s wall %6.3f s  CPU %6.3f s   (wall: %s CPU: %s)\n' "${cmd[$name]}" "$(median ${wall[$name]})" \
    "$(median ${cpu[$name]})" "${wall[$name]% }" "${cpu[$name]% }"
done
