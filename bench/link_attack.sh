#!/usr/bin/env bash
# The moving-link attack, repeated: root resets a tree that an attacker user
# writes, while the attacker watches the walk with inotify and moves a hard
# link to a file outside from a folder already listed into one not yet walked
# ("move"), or renames it over a file of the tree met later once the step has
# begun changing ("over"): a census of names would count it twice; or links it
# in and renames a file of its own over the link, again and again ("flip"): a
# step that held the link and reads the count after the rename finds one name.
# Each step of a reset, as the window runs it as root (and the administrator
# retry of an ordinary user's reset, its tools and adminretry itself), is
# attacked <runs> times per way at fs.protected_hardlinks 0 and 1 (restored at
# the end).
# Prints, per row, in how many runs the file outside changed (owner, group,
# mode, ACL, attributes or flags): 0 is the only good answer.
#   bench/link_attack.sh [build dir] [runs] [ways]  (default: build 20 "move over flip")
# Needs root; creates the user tmattacker when it is missing.
set -euo pipefail
build=$(cd "${1:-build}" && pwd)
runs=${2:-20}
ways=${3:-move over flip}
root=$(cd "$(dirname "$0")/.." && pwd)
[ "$(id -u)" -eq 0 ] || { echo "run as root" >&2; exit 1; }
attacker=tmattacker
id -u "$attacker" >/dev/null 2>&1 || useradd --system --no-create-home --shell /usr/sbin/nologin "$attacker"
auid=$(id -u "$attacker")

work=$(mktemp -d /tmp/tm-attack.XXXXXX)
chmod 755 "$work"
deep=$work/tree/b$(printf '/c%d' $(seq 1 20))
setting=/proc/sys/fs/protected_hardlinks
before=$(cat "$setting")
cleanup() {
  echo "$before" > "$setting"
  chattr -R -i "$work" 2>/dev/null || true
  rm -rf "$work"
}
trap cleanup EXIT

c++ -O2 -o "$work/link_attacker" "$root/bench/link_attacker.cpp"
chmod 755 "$work/link_attacker"
as_attacker() { setpriv --reuid="$auid" --regid="$auid" --clear-groups -- "$@"; }
# The same as a command: started in the background, its process is the
# attacker's, which the run ends.
attack=(setpriv --reuid="$auid" --regid="$auid" --clear-groups -- "$work/link_attacker")

# adminretry as the window starts it: beside its tools and a stand-in window
# program (a copy of the shell) that holds the tree's folder and the tree.
tools=$work/tools
mkdir "$tools"
cp "$build/adminretry" "$build/chownwalk" "$build/clearacl" "$build/chflags" "$tools/"
cp "$(readlink -f /bin/sh)" "$tools/tallowmere"
retry() {
  "$tools/tallowmere" -c 'exec 3<"$1" 4<"$2"; shift 2; p=$1; shift; "$p" --pid $$ "$@"' sh \
    "$(dirname "$1")" "$1" "$tools/adminretry" --folder 3 --item 4 --user 0 owner acls locks \
    --owner "$attacker" -- "$1"
}

# Everything a reset could change about the file outside.
state() {
  stat -c '%u %g %a' "$1"
  getfacl -cp "$1" 2>/dev/null
  getfattr -d -m - --absolute-names "$1" 2>/dev/null | grep -v '^#' || true
  lsattr -d "$1" 2>/dev/null | cut -d' ' -f1
}

# A fresh tree: a/ with the attacker's link to outside (its only other name)
# and 50 files, b/ with 200 files and, 20 folders down, f.txt (so that the walk
# reaches it late); outside is another user's (1234)
# (0666 where the kernel protects hard links, as it must be for the attacker
# to link it, else 0600), with an ACL and a quarantine attribute.
fresh() {
  # Set again before each run: tests elsewhere on the machine may change it.
  echo "$1" > "$setting"
  chattr -R -i "$work/tree" 2>/dev/null || true
  rm -rf "$work/tree" "$work/outside"
  echo secret > "$work/outside"
  chmod "$([ "$1" = 1 ] && echo 666 || echo 600)" "$work/outside"
  setfacl -m u:65534:rw "$work/outside"
  setfattr -n user.com.apple.quarantine -v 0081 "$work/outside"
  chown 1234:1234 "$work/outside"
  mkdir -p "$work/tree/a" "$deep"
  for i in $(seq 1 50); do echo x > "$work/tree/a/f$i"; done
  for i in $(seq 1 200); do echo x > "$work/tree/b/g$i"; done
  echo x > "$deep/f.txt"
  chmod 600 "$work/tree/a/f1"
  chown -R "$auid:$auid" "$work/tree"
  as_attacker ln "$work/outside" "$work/tree/a/link"
}

rows=(
  "chownwalk owner|$build/chownwalk -R -u 0 -o 0 --"
  "chownwalk group|$build/chownwalk -R -u 0 -g 0 --"
  "chownwalk retry for the attacker|$build/chownwalk -R -u $auid -o $auid -g $auid --"
  "clearacl|$build/clearacl -R -u 0 --"
  "chflags|$build/chflags -R -P -u 0 -- uchg"
  "xattr|$build/xattr -r -s -u 0 -d com.apple.quarantine --"
  "clearacl retry for the attacker|$build/clearacl -R -u $auid --"
  "adminretry owner acls locks|retry"
  "kthelper 4|$build/kthelper 4"
  "kthelper 20|$build/kthelper 20"
)

printf '%-34s %-5s %-10s %s\n' "step" "way" "protected" "runs that changed outside"
for protected in 0 1; do
  echo "$protected" > "$setting"
  for row in "${rows[@]}"; do
    name=${row%%|*}
    read -r -a command <<< "${row#*|}"
    for way in $ways; do
      changed=0 skipped=0
      for _ in $(seq 1 "$runs"); do
        # The attacker may not link the file (the setting changed meanwhile): not a run.
        fresh "$protected" 2>/dev/null || { skipped=$((skipped + 1)); continue; }
        # The flip makes own.txt outside's only other name.
        if [ "$way" = flip ]; then rm -f "$work/tree/a/link"; fi
        outside_before=$(state "$work/outside")
        delay=$((RANDOM % 1500))
        if [ "$way" = move ]; then
          "${attack[@]}" move "$work/tree/a" link "$deep" "$delay" >/dev/null 2>&1 &
        elif [ "$way" = flip ]; then
          "${attack[@]}" flip "$work/outside" "$work/tree/a/own.txt" "$((delay / 10))" >/dev/null 2>&1 &
        else
          "${attack[@]}" over "$work/tree/a/f1" "$work/tree/a/link" "$deep/f.txt" "$delay" >/dev/null 2>&1 &
        fi
        spy=$!
        sleep 0.05
        "${command[@]}" "$work/tree" >/dev/null 2>&1 || true
        kill "$spy" 2>/dev/null || true
        wait "$spy" 2>/dev/null || true
        [ "$(state "$work/outside")" = "$outside_before" ] || changed=$((changed + 1))
      done
      printf '%-34s %-5s %-10s %d of %d' "$name" "$way" "$protected" "$changed" "$((runs - skipped))"
      [ "$skipped" -eq 0 ] && echo || echo " ($skipped not run: the attacker could not link)"
    done
  done
done
