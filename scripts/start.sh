#!/usr/bin/env bash
# Builds the programs (not the tests) and starts Tallowmere; an item named on
# the command line is opened. Missing Debian packages are installed through
# sudo, or named in the apt-get line to run as root where sudo is missing
# (scripts/build.sh).
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
"$root/scripts/build.sh" tallowmere kthelper xattr chflags clearacl chownwalk
exec "$root/build/tallowmere" "$@"
