#!/usr/bin/env bash
# bench/admin_chain.sh <item>: the chain of system commands an administrator
# would type to do a whole reset of the item by hand, as root: locks, owner,
# ACLs, modes (the find/xargs idiom), user attributes (one setfattr run per
# attribute name), group, the item's access time.
set -uo pipefail
T=$1
lists=$(mktemp -d)
trap 'rm -rf "$lists"' EXIT
chattr -R -f -i "$T"
chown -R -P 0 "$T"
setfacl -R -P -b "$T"
find "$T" -type d -print0 | xargs -0 chmod 755
find "$T" -type f -print0 | xargs -0 chmod 644
getfattr -R -P --absolute-names -m '^user\.' -- "$T" 2>/dev/null |
  awk -v d="$lists" '/^# file: /{ f = substr($0, 9); next } /^user\./{ print f > (d "/" $0) }'
for list in "$lists"/*; do
  [ -e "$list" ] || continue
  xargs -d '\n' setfattr -h -x "${list##*/}" -- < "$list"
done
chgrp -R -P 0 "$T"
touch -a -c -h -- "$T"
