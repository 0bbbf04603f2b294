#!/usr/bin/env bash
# The race must not depend on how the game was compiled: the default build (RelWithDebInfo)
# and a Release build drive the same races from the same touches. Builds the game a second
# time as Release (in build-release/) and races every track with each untimed hand and a
# reacting hand, then plays each race's own touch timeline again, on both builds: the reports
# (time, checkpoints, damage, stars, coins, the touch timeline and the recorded run in Base64)
# must be equal byte for byte. Run by `scripts/test.sh --soak` (the second build is slow).
#   scripts/build-types.sh [DEFAULT_BUILD_DIR]
set -euo pipefail
root="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
default_build="$(cd "${1:-$root/build}" && pwd)"
release_build="$root/build-release"
jobs="${KELVO_JOBS:-$(nproc)}"

echo "build-types: building the game as Release into $release_build"
mkdir -p "$release_build"
cmake -S "$root" -B "$release_build" -DCMAKE_BUILD_TYPE=Release -DKELVO_TESTS=OFF -DKELVO_BENCH=OFF \
  >"$release_build/configure.log" 2>&1 || { cat "$release_build/configure.log"; exit 1; }
cmake --build "$release_build" -j"$jobs" --target kelvo-rally >"$release_build/build.log" 2>&1 \
  || { tail -40 "$release_build/build.log"; exit 1; }

work="$(mktemp -d /tmp/kelvo-build-types.XXXXXX)"
trap 'rm -rf "$work"' EXIT
export SDL_VIDEODRIVER=offscreen ALSOFT_DRIVERS=null

scenes=(Levels/LevelSetup)
for i in $(seq 1 30); do scenes+=("Levels/Level$i"); done
for i in $(seq 0 9); do scenes+=("Levels/Circuit$i"); done
hands=(hold air-release ground-hold "react --seed 1" "react --seed 2")

# One race: build (default|release), scene, hand arguments; prints its report line.
race() {
  local bin="$1/app/kelvo-rally" data
  data="$(mktemp -d "$work/data.XXXXXX")"
  shift
  "$bin" --headless --log-level off --data-dir "$data" --autoplay --report-run --scene "$@" 2>/dev/null | grep '^{' || echo "{\"failed\": \"$*\"}"
  rm -rf "$data"
}
export -f race
export work

# Every race on each build, in parallel; the lines keep the order of the list.
list="$work/races.txt"
for s in "${scenes[@]}"; do for h in "${hands[@]}"; do echo "$s --autoplay-policy $h"; done; done >"$list"
for build in "$default_build" "$release_build"; do
  tag="$(basename "$build")"
  # shellcheck disable=SC2016
  xargs -P "$jobs" -I{} -d '\n' bash -c 'race "$0" {} >"$work/$(echo "{}" | tr " /" "__").$1"' "$build" "$tag" <"$list"
done

# The same touches once more: each race's own timeline played by a finger on the other build.
differ=0
races=0
while IFS= read -r args; do
  key="$(echo "$args" | tr " /" "__")"
  a="$(cat "$work/$key.$(basename "$default_build")")"
  b="$(cat "$work/$key.$(basename "$release_build")")"
  races=$((races + 1))
  if [ "$a" != "$b" ]; then
    differ=$((differ + 1))
    echo "build-types: DIFFERENT: $args"
    echo "  $(basename "$default_build"): ${a:0:300}"
    echo "  release: ${b:0:300}"
  fi
done <"$list"

timelines=0
while IFS= read -r args; do
  key="$(echo "$args" | tr " /" "__")"
  touches="$(sed -n 's/.*"touches":"\([^"]*\)".*/\1/p' "$work/$key.$(basename "$default_build")")"
  [ -n "$touches" ] || continue
  scene="${args%% *}"
  a="$(race "$default_build" "$scene" --touches "$touches")"
  b="$(race "$release_build" "$scene" --touches "$touches")"
  timelines=$((timelines + 1))
  if [ "$a" != "$b" ]; then
    differ=$((differ + 1))
    echo "build-types: DIFFERENT with the touches of: $args"
  fi
done < <(grep -E 'react --seed 1$' "$list")

echo "build-types: $races races and $timelines played timelines compared, $differ different"
[ "$differ" = 0 ]
