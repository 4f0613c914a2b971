#!/usr/bin/env bash
# Each step of a whole reset against the system command an administrator
# would run for it, as root, on the tree of whole_reset_bench.sh:
#   bench/tools_bench.sh [build dir] [entries] [runs]   (default: build 100000 3)
# Every run works on a fresh copy of the broken tree (another owner and group,
# an ACL entry on everything, user attributes on a tenth, a few files
# immutable); the sides run in turn, the first one turning with each run.
# Prints the medians of wall and CPU seconds of each side and the median of
# the runs' ratios tool / command.
#   BENCH_TOOLS="<dir> ..."  folders of other builds' tools (chownwalk,
#       clearacl, chflags), timed side by side with the build's own
#   BENCH_SHARED=1  the tree of shared_folders.sh instead (BENCH_FOLDERS
#       folders of BENCH_FILES files, an ordinary user's, every folder 0777,
#       every file 0600 with an ACL entry, every file locked for the lock
#       step): every file changes and its one name is proved in a folder
#       where others may rename
set -euo pipefail
build=$(cd "${1:-build}" && pwd)
entries=${2:-100000}
runs=${3:-3}
[ "$(id -u)" -eq 0 ] || { echo "run as root: the steps give the tree to root" >&2; exit 2; }
sides=("$build")
for d in ${BENCH_TOOLS:-}; do sides+=("$(cd "$d" && pwd)"); done
work="$build/bench-trees/tools-work-$entries"
locked=()
if [ "${BENCH_SHARED:-0}" = 1 ]; then
  export LC_ALL=C
  measure="$build/bench_measure"
  folders=${BENCH_FOLDERS:-200}
  files=${BENCH_FILES:-250}
  tree="$build/bench-trees/shared-$folders-$files"
  work="$build/bench-trees/tools-shared-work"
  if [ ! -d "$tree" ]; then
    mkdir -p "$tree"
    for d in $(seq 1 "$folders"); do
      mkdir "$tree/d$d"
      (cd "$tree/d$d" && touch $(seq -f 'f%g' 1 "$files"))
    done
    chown -R 1234:1234 "$tree"
    find "$tree" -mindepth 1 -type d -exec chmod 0777 {} +
    find "$tree" -type f -exec chmod 0600 {} +
    setfacl -R -P -m u:65534:r "$tree"
  fi
  clear() {
    [ -e "$work" ] && chattr -R -f -i "$work" 2>/dev/null || true
    rm -rf "$work"
  }
  # For the lock step, every file locked.
  fresh() {
    clear
    cp -a "$tree" "$work"
    [ "$current" != locks ] || find "$work" -type f -exec chattr +i {} +
    sync
  }
  median() { printf '%s\n' "$@" | sort -g | awk '{ v[NR] = $1 } END { print (NR % 2) ? v[(NR + 1) / 2] : (v[NR / 2] + v[NR / 2 + 1]) / 2 }'; }
else
  . "$(dirname "$0")/whole_tree.sh"
fi

# "<wall> <KiB> <cpu>" of one run of the command on a fresh copy; a step that
# meets the locked files exits 1 and is timed all the same (its lines about
# them are not shown).
timed() {
  fresh
  "$measure" "$@" 2>/dev/null || true
}

# step <name> <tool and its options> vs <system command...>; the tool runs
# from each side's folder, the tree's path ends each command.
step() {
  local name=$1 tool=() cmd=() i j k n order=() result w c
  current=$name
  shift
  while [ "$1" != vs ]; do tool+=("$1"); shift; done
  shift
  cmd=("$@")
  n=$((${#sides[@]} + 1))
  local -A wall=() cpu=() ratio=()
  for i in $(seq 1 "$runs"); do
    for j in $(seq 0 $((n - 1))); do
      k=$(((j + i - 1) % n))
      if [ "$k" -eq 0 ]; then
        result=$(timed "${cmd[@]}" "$work")
      else
        result=$(timed "${sides[$((k - 1))]}/${tool[0]}" "${tool[@]:1}" "$work")
      fi
      read -r w _ c <<< "$result"
      wall[$k]+="$w " cpu[$k]+="$c "
      order[k]=$w
    done
    for k in $(seq 1 $((n - 1))); do
      ratio[$k]+="$(awk -v a="${order[$k]}" -v b="${order[0]}" 'BEGIN { print a / b }') "
    done
  done
  # shellcheck disable=SC2086
  for k in $(seq 1 $((n - 1))); do
    awk -v n="$name" -v s="${sides[$((k - 1))]}" -v a="$(median ${wall[$k]})" -v x="$(median ${cpu[$k]})" \
      -v b="$(median ${wall[0]})" -v y="$(median ${cpu[0]})" -v r="$(median ${ratio[$k]})" \
      'BEGIN { printf "%-7s %8.3f %8.3f %8.3f %8.3f %6.2f  %s\n", n, a, x, b, y, r, s }'
  done
}

current=
echo "tree: $(find "$tree" | wc -l) entries, $([ "${BENCH_SHARED:-0}" = 1 ] && echo all || echo "${#locked[@]}") locked files; load: $(cut -d' ' -f1-3 /proc/loadavg); medians of $runs"
printf '%-7s %8s %8s %8s %8s %6s  %s\n' step tool_s toolCPU cmd_s cmdCPU ratio tools
step owner chownwalk -R -u 0 -o 0 -- vs /bin/chown -R -P 0
step acls clearacl -R -u 0 -- vs /usr/bin/setfacl -R -P -b
step locks chflags -R -P -u 0 nouchg -- vs /usr/bin/chattr -R -f -i
step group chownwalk -R -u 0 -g 0 -- vs /bin/chgrp -R -P 0
clear
echo "load: $(cut -d' ' -f1-3 /proc/loadavg)"
