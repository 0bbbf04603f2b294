#!/usr/bin/env bash
# The one test command: installs what is missing, builds once, runs every suite in parallel.
#   scripts/test.sh              default run (what CI runs)
#   scripts/test.sh --sanitize   the same under AddressSanitizer + UndefinedBehaviorSanitizer
#   scripts/test.sh --soak       also the slow soak and fault-injection runs (label "soak"), and
#                                every track raced on a Release build as on the default one
#                                (scripts/build-types.sh)
#   scripts/test.sh --arm64      also the ARM64 cross build with its suites under qemu-user and
#                                the autopilot's races compared with x86-64 (scripts/arm64.sh; slow)
#   scripts/test.sh --packages   also the .deb packages installed and run on a clean Debian 12
#                                made with debootstrap (scripts/debian12-check.sh)
#   scripts/test.sh --web        also the browser build played in headless Chromium by touch
#                                (scripts/web-test.sh; slow)
# Every run also builds the game with the browser's toolchain (scripts/web.sh, its libraries
# cached outside the clone), so that a change the browser build cannot compile fails here.
# KELVO_JOBS=N limits the build and test parallelism (default: every core).
set -euo pipefail
root="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
sanitize=()
soak=0
extra=()
for arg in "$@"; do
  case "$arg" in
    --sanitize) sanitize=(--sanitize) ;;
    --soak) soak=1; extra+=(build-types.sh) ;;
    --arm64) extra+=(arm64.sh) ;;
    --packages) extra+=(debian12-check.sh) ;;
    --web) extra+=(web-test.sh) ;;
    *) echo "usage: scripts/test.sh [--sanitize] [--soak] [--arm64] [--packages] [--web]" >&2; exit 2 ;;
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
# The browser build compiles beside the suites (each leaves cores idle in its slow tails);
# either failing fails the run.
web_log="$build_dir/web-build.log"
KELVO_JOBS="${KELVO_JOBS:-$(nproc)}" bash "$root/scripts/web.sh" >"$web_log" 2>&1 &
web_pid=$!
cd "$build_dir"
tests_ok=1
ctest -j"${KELVO_JOBS:-$(nproc)}" --output-on-failure "${label_args[@]}" || tests_ok=0
web_ok=1
wait "$web_pid" || web_ok=0
cat "$web_log"
[ "$web_ok" = 1 ] || { echo "test: the browser build FAILED (log above: $web_log)" >&2; exit 1; }
[ "$tests_ok" = 1 ] || exit 1
for script in "${extra[@]}"; do
  bash "$root/scripts/$script"
done
