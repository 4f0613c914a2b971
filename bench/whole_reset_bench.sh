#!/usr/bin/env bash
# The whole reset as the window runs it (every option on) against the chain of
# system commands an administrator would type for the same work
# (admin_chain.sh), side by side on the same tree, as root:
#   bench/whole_reset_bench.sh [build dir] [entries] [pairs]   (default: build 100000 3)
# Configure a Release build with -DTALLOWMERE_BENCH=ON first. The tree (made
# once under <build dir>/bench-trees and kept) is owned by another user, its
# files mostly 600, every entry with an ACL entry, a tenth of them with user
# attributes; every timed run works on a fresh copy in which a few files are
# immutable. The side that runs first turns with each pair. Prints each pair
# (wall and CPU seconds), the medians and the median of the pairs' ratios
# window / chain.
set -euo pipefail
here=$(cd "$(dirname "$0")" && pwd)
build=$(cd "${1:-build}" && pwd)
entries=${2:-100000}
pairs=${3:-3}
[ "$(id -u)" -eq 0 ] || { echo "run as root: the reset gives the tree to root" >&2; exit 2; }
work="$build/bench-trees/whole-work-$entries"
. "$here/whole_tree.sh"

# Both must leave the tree reset: no entry of another owner or group, no ACL,
# no user attribute, no locked file (not timed).
check() {
  local what=$1 left
  left=$(find "$work" \( ! -user 0 -o ! -group 0 \) | wc -l)
  [ "$left" -eq 0 ] || echo "warning: $what left $left entries of another owner or group" >&2
  left=$(getfacl -R -P -s -p "$work" 2>/dev/null | grep -c '^# file:' || true)
  [ "$left" -eq 0 ] || echo "warning: $what left $left entries with an ACL" >&2
  left=$(getfattr -R -P -m '^user\.' -- "$work" 2>/dev/null | grep -c '^# file:' || true)
  [ "$left" -eq 0 ] || echo "warning: $what left $left entries with user attributes" >&2
  left=$(lsattr -R -a "$work" 2>/dev/null | awk 'NF >= 2 && $1 ~ /^[-a-zA-Z]+$/ && index($1, "i")' | wc -l)
  [ "$left" -eq 0 ] || echo "warning: $what left $left locked entries" >&2
}

run_window() {
  fresh
  local r
  if ! r=$("$measure" "$build/bench_whole_reset" "$work"); then
    echo "warning: the window's run did not end \"Reset Complete\":" >&2
    "$build/bench_whole_reset" "$work" | tail -n 20 >&2 || true
  fi
  check window
  echo "$r"
}

run_chain() {
  fresh
  local r
  r=$("$measure" /bin/bash "$here/admin_chain.sh" "$work") || echo "warning: the command chain failed" >&2
  check chain
  echo "$r"
}

count=$(find "$tree" | wc -l)
echo "tree: $count entries, ${#locked[@]} locked files; load: $(cut -d' ' -f1-3 /proc/loadavg)"
printf '%5s %6s %9s %9s %9s %9s %7s\n' pair first window_s chain_s windowCPU chainCPU ratio
w=() c=() wc=() cc=() q=()
for i in $(seq 1 "$pairs"); do
  if [ $((i % 2)) -eq 1 ]; then
    first=window; a=$(run_window); b=$(run_chain)
  else
    first=chain; b=$(run_chain); a=$(run_window)
  fi
  w+=("$(echo "$a" | cut -d' ' -f1)") wc+=("$(echo "$a" | cut -d' ' -f3)")
  c+=("$(echo "$b" | cut -d' ' -f1)") cc+=("$(echo "$b" | cut -d' ' -f3)")
  q+=("$(awk -v a="${w[-1]}" -v b="${c[-1]}" 'BEGIN { print a / b }')")
  awk -v i="$i" -v f="$first" -v a="${w[-1]}" -v b="${c[-1]}" -v x="${wc[-1]}" -v y="${cc[-1]}" \
    'BEGIN { printf "%5d %6s %9.3f %9.3f %9.3f %9.3f %7.2f\n", i, f, a, b, x, y, a / b }'
done
clear
awk -v a="$(median "${w[@]}")" -v b="$(median "${c[@]}")" -v x="$(median "${wc[@]}")" -v y="$(median "${cc[@]}")" \
  -v r="$(median "${q[@]}")" -v n="$pairs" \
  'BEGIN { printf "median of %d: window %.3f s (CPU %.3f), chain %.3f s (CPU %.3f), median of the pair ratios window / chain %.2f\n", n, a, x, b, y, r }'
echo "load: $(cut -d' ' -f1-3 /proc/loadavg)"
