#!/usr/bin/env bash
# The cost of the tree rules where others may write every folder: a tree of
# folders of files, owned by an ordinary user, every folder 0777 and every
# file 0600, reset by `kthelper 4` (and `chownwalk -R`) as root, so that
# every file changes and the count of one of each is checked in a folder
# where someone else may rename. Each build given runs in turn, the order
# turning each round, on the tree put back as it was made before every run;
# prints the medians of wall and CPU seconds per build and program.
#   bench/shared_folders.sh <build dir> [<build dir> ...]
#   BENCH_RUNS (3), BENCH_FOLDERS (200), BENCH_FILES (250 a folder)
# BENCH_SHARED=0 makes every folder root's and 0755 instead (only root may
# rename there, and no count waits): the same work without the wait.
# Needs root (the tree is given to user 1234). Load of the machine is printed
# with each round: compare builds only within one run of this script.
set -euo pipefail
[ "$(id -u)" -eq 0 ] || { echo "run as root" >&2; exit 1; }
[ $# -gt 0 ] || { echo "usage: $0 <build dir> [<build dir> ...]" >&2; exit 2; }
builds=()
for b in "$@"; do builds+=("$(cd "$b" && pwd)"); done
runs=${BENCH_RUNS:-3}
folders=${BENCH_FOLDERS:-200}
files=${BENCH_FILES:-250}
export LC_ALL=C

work=$(mktemp -d /tmp/tm-shared.XXXXXX)
trap 'rm -rf "$work"' EXIT
tree=$work/tree
mkdir "$tree"
for d in $(seq 1 "$folders"); do
  mkdir "$tree/d$d"
  (cd "$tree/d$d" && touch $(seq -f 'f%g' 1 "$files"))
done

broken() {
  chown -R 1234:1234 "$tree"
  if [ "${BENCH_SHARED:-1}" = 0 ]; then
    find "$tree" -mindepth 1 -type d -exec chown 0:0 {} + -exec chmod 0755 {} +
  else
    find "$tree" -mindepth 1 -type d -exec chmod 0777 {} +
  fi
  find "$tree" -type f -exec chmod 0600 {} +
  sync
}

median() { printf '%s\n' "$@" | sort -g | awk '{ v[NR] = $1 } END { print (NR % 2) ? v[(NR + 1) / 2] : (v[NR / 2] + v[NR / 2 + 1]) / 2 }'; }

programs=("kthelper 4" "chownwalk -R -u 0 -o 0 --")
declare -A wall cpu
k=${#builds[@]}
for r in $(seq 1 "$runs"); do
  echo "round $r, load $(cut -d' ' -f1-3 /proc/loadavg)"
  for i in $(seq 0 $((k - 1))); do
    b=${builds[$(((i + r - 1) % k))]}
    for p in "${programs[@]}"; do
      read -r -a command <<< "$p"
      broken
      read -r w _ c < <("$b/bench_measure" "$b/${command[0]}" "${command[@]:1}" "$tree" || true)
      wall[$b,$p]+="$w " cpu[$b,$p]+="$c "
    done
  done
done

printf '%-40s %-28s %8s %8s\n' "build" "program" "wall s" "CPU s"
for b in "${builds[@]}"; do
  for p in "${programs[@]}"; do
    # shellcheck disable=SC2086
    printf '%-40s %-28s %8s %8s   [cpu %s]\n' "$b" "$p" "$(median ${wall[$b,$p]})" "$(median ${cpu[$b,$p]})" "${cpu[$b,$p]% }"
  done
done
