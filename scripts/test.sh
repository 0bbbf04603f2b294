#!/usr/bin/env bash
# The one test command: installs what is missing, builds once, runs every suite in parallel.
#   scripts/test.sh              default run (what CI runs)
#   scripts/test.sh --sanitize   the same under AddressSanitizer + UndefinedBehaviorSanitizer
#   scripts/test.sh --soak       also the slow soak and fault-injection runs (label "soak")
# KELVO_JOBS=N limits the build and test parallelism (default: every core).
set -euo pipefail
root="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
sanitize=()
soak=0
for arg in "$@"; do
  case "$arg" in
    --sanitize) sanitize=(--sanitize) ;;
    --soak) soak=1 ;;
    *) echo "usage: scripts/test.sh [--sanitize] [--soak]" >&2; exit 2 ;;
  esac
done
"$root/scripts/setup.sh"
build_dir="$root/build"
[ ${#sanitize[@]} -eq 0 ] || build_dir="$root/build-sanitize"
"$root/scripts/build.sh" "$build_dir" "${sanitize[@]}"
# Suites that need outside servers (PostgreSQL, ...) start them from here.
for hook in "$root"/scripts/test.d/*.sh; do
  [ -e "$hook" ] && source "$hook"
done
export SDL_VIDEODRIVER=offscreen ALSOFT_DRIVERS=null KELVO_SOAK="$soak"
label_args=()
[ "$soak" = 1 ] || label_args=(-LE soak)
cd "$build_dir"
ctest -j"${KELVO_JOBS:-$(nproc)}" --output-on-failure "${label_args[@]}"
