#!/usr/bin/env bash
# Runs the headless career, garage, skill and online runs on two builds with the same seeds
# and compares their JSON lines byte for byte: a change meant to keep the game's behaviour
# (a move of code, a new home for a rule) shows here as "same" on every run.
#
#   tools/compare-runs.sh BUILD_A BUILD_B [OUT_DIR]
#
# Each run gets a fresh data directory; the online runs each get a fresh local service
# (its own database and certificate, started from that build). Only the JSON lines are
# compared (the logs differ in timings). Exit code 1 when any run differs or fails.
set -uo pipefail
root="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
a="$(cd "$1" && pwd)"; b="$(cd "$2" && pwd)"
out="${3:-$(mktemp -d /tmp/compare-runs.XXXXXX)}"
mkdir -p "$out"
export SDL_VIDEODRIVER=offscreen ALSOFT_DRIVERS=null

# name|arguments (online runs start a service)
runs=(
  "career|--career 12 --seed 3"
  "garage|--career 1 --buy 1:0 --buy 1:2 --buy 3:0 --spin 6 --seed 11"
  "skill-0.6|--scene Levels/Level7 --autoplay-skill 0.6 --seed 5"
  "skill-0.2|--scene Levels/Level12 --autoplay-skill 0.2 --seed 9"
  "online|--online --name Compare --seed 4"
)

# Starts a service of build $1 in dir $2 on a free port; prints the port (empty on failure).
start_service() {
  local build="$1" dir="$2"
  local port
  mkdir -p "$dir"
  bash "$root/service/scripts/make-local-cert.sh" "$dir" >/dev/null 2>&1 || return 1
  printf '{"postuser_limit": {"max_requests": 0, "window_s": 3600}}\n' >"$dir/service.json"
  for port in $(shuf -i 20000-40000 -n 20); do
    "$build/service/kelvo-service" --config "$dir/service.json" --listen "127.0.0.1:$port" \
      --db "sqlite:$dir/leaderboard.db" --tls-cert "$dir/server.pem" --tls-key "$dir/server.key" \
      >"$dir/service.log" 2>&1 &
    echo $! >"$dir/pid"
    for _ in $(seq 1 50); do
      if curl -fsS --max-time 2 --cacert "$dir/ca.pem" "https://127.0.0.1:$port/healthz" >/dev/null 2>&1; then
        echo "$port"
        return 0
      fi
      kill -0 "$(cat "$dir/pid")" 2>/dev/null || break
      sleep 0.1
    done
    kill "$(cat "$dir/pid")" 2>/dev/null
    wait "$(cat "$dir/pid")" 2>/dev/null
  done
  return 1
}

# The garage run starts from one save with coins to spend, the same for both builds.
seed_saves() {
  local dir="$out/garage-saves"
  rm -rf "$dir"; mkdir -p "$dir"
  "$a/app/kelvo-rally" --headless --frames 5 --data-dir "$dir" >/dev/null 2>&1
  "$a/tools/savetool/kelvo-savetool" export "$dir" |
    python3 -c 'import json,sys; d=json.load(sys.stdin); d["safe"]["coin1"]=900; d["safe"]["coin2"]=3000; json.dump(d,sys.stdout)' \
    >"$dir/seed.json"
  "$a/tools/savetool/kelvo-savetool" import "$dir/seed.json" "$dir" >/dev/null
}

run_one() {  # build, label, name, args
  local build="$1" label="$2" name="$3" args="$4"
  local dir="$out/$label/$name"
  rm -rf "$dir"; mkdir -p "$dir/data"
  if [ "$name" = garage ]; then cp "$out/garage-saves/"*.dat "$dir/data/"; fi
  local env=()
  if [ "$name" = online ]; then
    local port
    port="$(start_service "$build" "$dir/service")" || { echo "no service" >"$dir/json"; return; }
    env=(KELVO_SERVICE_HOST="127.0.0.1:$port" KELVO_SERVICE_CA="$dir/service/ca.pem")
  fi
  # shellcheck disable=SC2086
  env "${env[@]}" "$build/app/kelvo-rally" --headless --autoplay --data-dir "$dir/data" $args \
    >"$dir/stdout" 2>"$dir/stderr"
  echo "exit $?" >"$dir/exit"
  grep '^{' "$dir/stdout" >"$dir/json"
  # The online race starts on the frame the service's replies happen to arrive, so its
  # time may move by a frame between two runs of one build: compared without it (its coins,
  # which follow the time in whole seconds, still are).
  if [ "$name" = online ]; then
    cp "$dir/json" "$dir/json.raw"
    sed -i -E 's/"time":[0-9.]+/"time":_/' "$dir/json"
  fi
  cat "$dir/exit" >>"$dir/json"
  if [ -f "$dir/service/pid" ]; then kill "$(cat "$dir/service/pid")" 2>/dev/null; wait 2>/dev/null; fi
}

seed_saves
status=0
for entry in "${runs[@]}"; do
  name="${entry%%|*}"; args="${entry#*|}"
  run_one "$a" A "$name" "$args" &
  run_one "$b" B "$name" "$args" &
  wait
  if cmp -s "$out/A/$name/json" "$out/B/$name/json"; then
    printf '%-10s same (%s lines, %s)\n' "$name" "$(wc -l <"$out/A/$name/json")" "$(tail -1 "$out/A/$name/json")"
  else
    printf '%-10s DIFFERS\n' "$name"; diff "$out/A/$name/json" "$out/B/$name/json" | head -20
    status=1
  fi
done
echo "runs kept in $out"
exit $status
