#!/usr/bin/env bash
# Renders the program's icon (dist/icons/tallowmere.svg) at the sizes the
# package installs, into dist/icons/<size>x<size>/tallowmere.png. Needs
# rsvg-convert (librsvg2-bin); run it after changing the SVG and commit both.
set -euo pipefail
cd "$(dirname "$0")/../dist/icons"
for size in 16 32 48 64 128 256; do
  mkdir -p "${size}x${size}"
  rsvg-convert -w "$size" -h "$size" tallowmere.svg -o "${size}x${size}/tallowmere.png"
done
