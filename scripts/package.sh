#!/usr/bin/env bash
# Builds the Debian package into build-package/package: a build of its own,
# without the tests and without the test-only settings, checked with lintian
# (every tag, pedantic ones included, unless overridden with a reason in
# dist/debian/lintian-overrides). The Debian packages it needs are installed
# first, as build.sh does.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
cd "$root"
"$root/scripts/install-deps.sh"
launcher=()
command -v ccache >/dev/null && launcher=(-DCMAKE_CXX_COMPILER_LAUNCHER=ccache -DCMAKE_C_COMPILER_LAUNCHER=ccache)
cmake -S . -B build-package -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo -DTALLOWMERE_TESTS=OFF \
  -DTALLOWMERE_TEST_SETTINGS=OFF -DTALLOWMERE_HARDENING=ON "${launcher[@]}"
cmake --build build-package -j"${TM_JOBS:-$(nproc)}"
rm -rf build-package/package
cpack -G DEB --config build-package/CPackConfig.cmake -B build-package/package
deb=$(ls build-package/package/tallowmere_*.deb)
if command -v lintian >/dev/null; then
  lintian -I --pedantic --fail-on error,warning,info,pedantic "$deb"
fi
echo "$deb"
