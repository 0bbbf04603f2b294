#!/usr/bin/env bash
# Pins the simulation's races to its version after a change that moves them on purpose (the
# physics, a car, a track file's shape): scripts/pin-simulation.sh [BUILD_DIR]
#   - the races are those pinned for the current kSimulationVersion: nothing to do;
#   - they changed and that version is already on main (players may have it): the version is
#     bumped in data/touch_timeline.h, so the service asks those games to update;
#   - they changed and the version is not on main yet (this branch's own): it is pinned again.
# Then the digests of every track are written into tests/content/simulation_digests.txt;
# commit both files with the change.
set -euo pipefail
root="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
build="$(cd "${1:-$root/build}" 2>/dev/null && pwd)" || { echo "pin-simulation: no build in ${1:-$root/build} (scripts/build.sh it first)" >&2; exit 1; }
header="$root/data/touch_timeline.h"
pins="tests/content/simulation_digests.txt"
program="$build/tests/content/content_simulation_tests"
export SDL_VIDEODRIVER=offscreen ALSOFT_DRIVERS=null
built() { cmake --build "$build" -j"${KELVO_JOBS:-$(nproc)}" --target content_simulation_tests > "$build/pin-simulation.log" 2>&1 \
  || { tail -n 40 "$build/pin-simulation.log" >&2; echo "pin-simulation: build FAILED" >&2; exit 1; }; }
version() { sed -n 's/.*kSimulationVersion = \([0-9]*\);.*/\1/p' "$header"; }
built
current="$(version)"
if (cd /tmp && "$program" --gtest_filter='Tracks/SimulationDigestTest.*:SimulationDigestFile.PinsNoTrackThatIsGone' > "$build/pin-simulation-check.log" 2>&1); then
  echo "pin-simulation: every track's races are those pinned for version $current; nothing to do"
  exit 0
fi
main_ref="$(git -C "$root" rev-parse --verify -q main || git -C "$root" rev-parse --verify -q origin/main || true)"
if [ -n "$main_ref" ] && git -C "$root" show "$main_ref:$pins" 2>/dev/null | grep -q "^$current "; then
  next=$((current + 1))
  sed -i "s/kSimulationVersion = $current;/kSimulationVersion = $next;/" "$header"
  echo "pin-simulation: version $current is on main with other races: now version $next ($header)"
  built
else
  echo "pin-simulation: version $current is not on main yet: pinned again"
fi
(cd /tmp && KELVO_PIN_SIMULATION=1 "$program" --gtest_filter=SimulationDigestFile.Pin) | grep '^pinned' | sed 's/^/pin-simulation: /'
echo "pin-simulation: wrote $root/$pins; commit it with $header and the change"
