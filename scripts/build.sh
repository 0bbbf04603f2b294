#!/usr/bin/env bash
# Configures and builds the whole project: scripts/build.sh BUILD_DIR [--sanitize]
set -euo pipefail
root="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
build_dir="$1"; shift
sanitize=OFF
for arg in "$@"; do
  case "$arg" in
    --sanitize) sanitize=ON ;;
  esac
done
mkdir -p "$build_dir"
cmake -S "$root" -B "$build_dir" -DKELVO_SANITIZE="$sanitize" > "$build_dir/configure.log" 2>&1 \
  || { cat "$build_dir/configure.log" >&2; exit 1; }
echo "build: compiling into $build_dir"
cmake --build "$build_dir" -j"${KELVO_JOBS:-$(nproc)}" > "$build_dir/build.log" 2>&1 \
  || { grep -v '^\[' "$build_dir/build.log" | tail -n 200 >&2; echo "build: FAILED (full log: $build_dir/build.log)" >&2; exit 1; }
echo "build: done"
