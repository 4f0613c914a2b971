#!/usr/bin/env bash
# Builds and starts Tallowmere; an item named on the command line is opened.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
"$root/scripts/build.sh"
if [ -x "$root/build/tallowmere" ]; then
  exec "$root/build/tallowmere" "$@"
fi
# Until the window lands: reset permissions and attributes of the named folder.
[ $# -ge 1 ] || { echo "usage: scripts/start.sh FOLDER" >&2; exit 2; }
exec "$root/build/kthelper" 20 "$1"
