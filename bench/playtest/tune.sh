#!/usr/bin/env bash
# A track's tuning loop: every car's reacting and careless hands (seeded tries) and the
# untimed hands, one process per car side by side, then one summary line per level.
#   bench/playtest/tune.sh [-b BUILD] [-s FIRST_SEED] [-n TRIES] [-j JOBS] [-d LEVELS_DIR] [-v] LevelN ...
#   bench/playtest/tune.sh [...] -l LINE -t RATE [-r MIN:MAX] LevelN
# -d mounts a folder of candidate track files in front of content/levels (KELVO_LEVELS_DIR).
# Per level: the starter's and the worst car's reacting star count and median (% of the
# objective), the careless hand's stars and finishes, the autopilot's range over the cars (% of
# the objective), the car ranking's verdict (no car for sale slower than the starter on the
# autopilot's line, the prize cars 0.5 % faster and quicker than any for sale) and the untimed
# hands' time stars at 30, 60 and 120 fps (must be 0). Per-car lines with -v.
# With -l and -t: bisects the length of the `straight` on line LINE of the level's file (in a
# scratch copy, between MIN and MAX metres, default 10:300) until the starter's reacting
# hand earns the time star on RATE (0..1) of the tries (one process: run several levels side
# by side), prints the file's line to use and the summary (-q: only the line).
# Tune on seeds the tests and the playtest table do not judge on (the default 41-80; they use
# 1-20, the unlock path 1000 and up).
set -euo pipefail
root="$(cd "$(dirname "${BASH_SOURCE[0]}")/../.." && pwd)"
build="$root/build" first=41 tries=40 jobs=8 verbose=0 line="" rate="" range="10:300" quick=0
usage() { sed -n 2,17p "$0" >&2; exit 2; }
while getopts "b:s:n:j:d:l:t:r:vq" opt; do
  case "$opt" in
    b) build="$OPTARG" ;;
    s) first="$OPTARG" ;;
    n) tries="$OPTARG" ;;
    j) jobs="$OPTARG" ;;
    d) export KELVO_LEVELS_DIR="$(cd "$OPTARG" && pwd)" ;;
    l) line="$OPTARG" ;;
    t) rate="$OPTARG" ;;
    r) range="$OPTARG" ;;
    v) verbose=1 ;;
    q) quick=1 ;;
    *) usage ;;
  esac
done
shift $((OPTIND - 1))
[ $# -gt 0 ] || usage
export SDL_VIDEODRIVER=offscreen ALSOFT_DRIVERS=null
tool="$build/bench/playtest/playtest_table"
out="$(mktemp -d)"
trap 'rm -rf "$out"' EXIT
cars=$("$tool" --car-count)

# measure [--no-untimed] LEVEL...: the summary lines.
measure() {
  local untimedRun=1
  if [ "$1" = --no-untimed ]; then untimedRun=0; shift; fi
  rm -f "$out"/tune* "$out"/untimed
  {
    for ((car = 0; car < cars; ++car)); do echo "--tune $car --seeds $first --tries $tries"; done
    [ "$untimedRun" = 1 ] && echo "--untimed"
  } | xargs -P "$jobs" -I{} sh -c "\"$tool\" {} $* > \"$out/\$(echo '{}' | tr -d ' -')\" 2>&1"
  cat "$out"/tune* > "$out/all"
  [ "$verbose" = 1 ] && sort -V "$out/all" >&2
  if grep -h -m1 '\[error\] track' "$out"/tune* "$out"/untimed 2>/dev/null | head -n 1 | grep .; then
    echo "INVALID"
    return 0
  fi
  local level untimed
  for level in "$@"; do
    untimed=-
    [ "$untimedRun" = 1 ] && untimed=$(grep "^$level untimed" "$out/untimed" | sed 's/.*stars \([0-9]*\)\/.*/\1/')
    awk -v level="$level" -v untimed="$untimed" -v prizeA=5 -v prizeB=7 '
      $1 == level && $2 == "car" {
        car = $3; name[car] = $4; obj = $6; auto[car] = $8; star[car] = $9
        for (i = 1; i <= NF; ++i) {
          if ($i == "react") { rs[car] = $(i + 1); rm[car] = $(i + 3); rp[car] = $(i + 4) }
          if ($i == "careless") { cs[car] = $(i + 1); cf[car] = $(i + 6) }
        }
        n = car + 1 > n ? car + 1 : n
      }
      END {
        worst = 0; lo = 999; hi = 0; bad = ""
        for (c = 0; c < n; ++c) {
          if (rm[c] + 0 > rm[worst] + 0) worst = c
          p = 100 * auto[c] / obj; if (p < lo) lo = p; if (p > hi) hi = p
          if (star[c] != "*") bad = bad " " name[c] "-nostar"
        }
        best = auto[0]
        for (c = 1; c < n; ++c) if (c != prizeA && c != prizeB) {
          if (auto[c] > auto[0]) bad = bad " " name[c] ">starter"
          if (auto[c] < best) best = auto[c]
        }
        split(prizeA " " prizeB, pz, " ")
        for (k in pz) { c = pz[k]; if (auto[c] > 0.995 * auto[0] || auto[c] >= best) bad = bad " " name[c] "-prize" }
        printf "%-8s obj %-3s starter %s med %s %s | worst %s %s med %s %s | careless %s fin %s | auto %.1f-%.1f %% | rank %s | untimed %s\n",
          level, obj, rs[0], rm[0], rp[0], name[worst], rs[worst], rm[worst], rp[worst], cs[0], cf[0], lo, hi,
          bad == "" ? "ok" : bad, untimed
      }' "$out/all"
  done
}

if [ -z "$line" ]; then
  measure "$@"
  exit 0
fi

# Bisect one straight's length.
[ -n "$rate" ] && [ $# -eq 1 ] || usage
level="$1"
source="${KELVO_LEVELS_DIR:-$root/content/levels}/$level.track"
[ -f "$source" ] || source="$root/content/levels/$level.track"
sed -n "${line}p" "$source" | grep -q '^straight ' || { echo "tune.sh: line $line of $source is not a straight" >&2; exit 2; }
scratch="$out/levels"
mkdir -p "$scratch"
export KELVO_LEVELS_DIR="$scratch"
lo="${range%%:*}" hi="${range##*:}"
# Longer road, fewer stars: find the longest length that still gives RATE.
while awk -v lo="$lo" -v hi="$hi" 'BEGIN { exit !(hi - lo > 1.5) }'; do
  mid=$(awk -v lo="$lo" -v hi="$hi" 'BEGIN { printf "%.0f", (lo + hi) / 2 }')
  sed "${line}s/.*/straight $mid/" "$source" > "$scratch/$level.track"
  summary=$(KELVO_LEVELS_DIR="$scratch" "$tool" --tune 0 --react-only --seeds "$first" --tries "$tries" "$level" 2>&1 | tail -n 1)
  grep -q '\[error\] track' <<< "$summary" && summary="INVALID $summary"
  echo "straight $mid: $summary" >&2
  # A length the drive rules refuse is too short (a run-up too short for a jump ahead).
  if echo "$summary" | grep -q INVALID; then lo=$mid; continue; fi
  stars=$(echo "$summary" | sed 's/.*react \([0-9]*\)\/.*/\1/')
  if awk -v s="$stars" -v n="$tries" -v r="$rate" 'BEGIN { exit !(s / n >= r) }'; then lo=$mid; else hi=$mid; fi
done
sed "${line}s/.*/straight $lo/" "$source" > "$scratch/$level.track"
echo "$level line $line: straight $lo"
[ "$quick" = 1 ] || measure "$level"
