#!/usr/bin/env bash
# Each step of a whole reset against the system command an administrator
# would run for it, as root, on the tree of whole_reset_bench.sh:
#   bench/tools_bench.sh [build dir] [entries] [runs]   (default: build 100000 3)
# Every run works on a fresh copy of the broken tree (another owner and group,
# an ACL entry on everything, user attributes on a tenth, a few files
# immutable); the side that runs first turns with each run. Prints the
# medians of wall and CPU seconds and the median of the runs' ratios
# tool / command.
set -euo pipefail
build=$(cd "${1:-build}" && pwd)
entries=${2:-100000}
runs=${3:-3}
[ "$(id -u)" -eq 0 ] || { echo "run as root: the steps give the tree to root" >&2; exit 2; }
work="$build/bench-trees/tools-work-$entries"
. "$(dirname "$0")/whole_tree.sh"

# "<wall> <KiB> <cpu>" of one run of the command on a fresh copy; a step that
# meets the locked files exits 1 and is timed all the same (its lines about
# them are not shown).
timed() {
  fresh
  "$measure" "$@" 2>/dev/null || true
}

# step <name> <tool command...> vs <system command...>; the tree's path ends each.
step() {
  local name=$1 tool=() cmd=() i a b ta=() tb=() ca=() cb=() q=()
  shift
  while [ "$1" != vs ]; do tool+=("$1"); shift; done
  shift
  cmd=("$@")
  for i in $(seq 1 "$runs"); do
    if [ $((i % 2)) -eq 1 ]; then
      a=$(timed "${tool[@]}" "$work"); b=$(timed "${cmd[@]}" "$work")
    else
      b=$(timed "${cmd[@]}" "$work"); a=$(timed "${tool[@]}" "$work")
    fi
    ta+=("$(echo "$a" | cut -d' ' -f1)") ca+=("$(echo "$a" | cut -d' ' -f3)")
    tb+=("$(echo "$b" | cut -d' ' -f1)") cb+=("$(echo "$b" | cut -d' ' -f3)")
    q+=("$(awk -v a="${ta[-1]}" -v b="${tb[-1]}" 'BEGIN { print a / b }')")
  done
  awk -v n="$name" -v a="$(median "${ta[@]}")" -v x="$(median "${ca[@]}")" -v b="$(median "${tb[@]}")" \
    -v y="$(median "${cb[@]}")" -v r="$(median "${q[@]}")" \
    'BEGIN { printf "%-7s %8.3f %8.3f %8.3f %8.3f %6.2f\n", n, a, x, b, y, r }'
}

echo "tree: $(find "$tree" | wc -l) entries, ${#locked[@]} locked files; load: $(cut -d' ' -f1-3 /proc/loadavg); medians of $runs"
printf '%-7s %8s %8s %8s %8s %6s\n' step tool_s toolCPU cmd_s cmdCPU ratio
step owner "$build/chownwalk" -R -u 0 -o 0 -- vs /bin/chown -R -P 0
step acls "$build/clearacl" -R -u 0 -- vs /usr/bin/setfacl -R -P -b
step locks "$build/chflags" -R -P -u 0 nouchg -- vs /usr/bin/chattr -R -f -i
step group "$build/chownwalk" -R -u 0 -g 0 -- vs /bin/chgrp -R -P 0
clear
echo "load: $(cut -d' ' -f1-3 /proc/loadavg)"
