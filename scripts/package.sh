#!/usr/bin/env bash
# Builds the Debian packages of the game and of the service (CPack, prefix /usr):
#   scripts/package.sh [BUILD_DIR]     default build-package/; the .deb files land there
# A build of its own, because the install prefix is compiled into the programs (the data
# search falls back to /usr/share/kelvo-rally) and packages want Release without tests.
set -euo pipefail
root="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
dir="${1:-$root/build-package}"
"$root/scripts/setup.sh"
mkdir -p "$dir"
cmake -S "$root" -B "$dir" -DCMAKE_BUILD_TYPE=Release -DCMAKE_INSTALL_PREFIX=/usr \
  -DKELVO_TESTS=OFF -DKELVO_BENCH=OFF > "$dir/configure.log" 2>&1 || { cat "$dir/configure.log" >&2; exit 1; }
echo "package: compiling into $dir"
cmake --build "$dir" -j"${KELVO_JOBS:-$(nproc)}" --target kelvo-rally kelvo-savetool kelvo-service kelvo-redrive > "$dir/build.log" 2>&1 \
  || { grep -v '^\[' "$dir/build.log" | tail -n 100 >&2; echo "package: build FAILED (log $dir/build.log)" >&2; exit 1; }
rm -f "$dir"/*.deb
(cd "$dir" && cpack -G DEB > "$dir/cpack.log" 2>&1) || { cat "$dir/cpack.log" >&2; exit 1; }
for deb in "$dir"/*.deb; do
  echo "package: $deb"
  dpkg-deb -f "$deb" Package Version Architecture Depends | sed 's/^/  /'
done
