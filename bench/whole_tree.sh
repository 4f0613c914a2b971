# Sourced by whole_reset_bench.sh and tools_bench.sh: the broken tree of a
# whole reset and its fresh copies. Needs $build, $entries and $work.
# The tree (made once under <build dir>/bench-trees and kept) is owned by
# another user, its files mostly 600, every entry with an ACL entry, a tenth
# of them with user attributes; a fresh copy has a few files immutable.
export LC_ALL=C
trees="$build/bench-trees"
tree="$trees/whole-$entries"
measure="$build/bench_measure"
mkdir -p "$trees"

if [ ! -d "$tree" ]; then
  "$build/bench_make_tree" "$tree" "$entries"
  chown -R -P 65534:65534 "$tree"
  setfacl -R -P -m u:65534:rwX,g:65534:rX "$tree"
fi
mapfile -t locked < <(cd "$tree" && find . -type f -name '*.txt' | sort | awk 'NR % 997 == 1' | head -n 12)

# No copy left.
clear() {
  [ -e "$work" ] && chattr -R -f -i "$work" 2>/dev/null || true
  rm -rf "$work"
}

# A fresh copy (owner, modes, ACLs and attributes kept) with its locked files (not timed).
fresh() {
  clear
  cp -a "$tree" "$work"
  (cd "$work" && chattr +i -- "${locked[@]}")
  sync
}

median() { printf '%s\n' "$@" | sort -g | awk '{ v[NR] = $1 } END { print (NR % 2) ? v[(NR + 1) / 2] : (v[NR / 2] + v[NR / 2 + 1]) / 2 }'; }
