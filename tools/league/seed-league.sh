#!/usr/bin/env bash
# Makes sure the open race period of a local leaderboard service has a league: a dozen named
# bot players whose runs are real runs of the period's circuit, recorded by the headless game
# at different skill factors and posted through the real protocol (each bot is a headless
# online race of kelvo-rally, registering its name on first use).
#
#   tools/league/seed-league.sh GAME_BIN SERVICE_DIR HOST:PORT CA_FILE
#
# Idempotent: a bot that already has a time on the open race board is skipped (asked with
# getuserinfo), and a bot's race is deterministic (its skill and seed are fixed), so a rerun
# posts nothing new. Each bot keeps its data directory, with its service token, under
# SERVICE_DIR/league/NAME. Bots race four at a time.
set -euo pipefail
game="$1"; service_dir="$2"; host="$3"; ca="$4"
league_dir="$service_dir/league"
mkdir -p "$league_dir"
path="/service/vx/leaderboard.php"

# name skill: spread from the autopilot's best to a casual player's.
bots=(
  "Nova 1.0" "Blaze 0.95" "Comet 0.9" "Rally_Rita 0.85" "Turbo_Tom 0.8" "Pixel 0.75"
  "Dusty 0.7" "Gravel_Gus 0.65" "Zippy 0.6" "Mudlark 0.55" "Sunday_Sam 0.5" "Slowpoke 0.45"
)

has_time() {  # whether $1 has a time on the open race board
  local reply
  reply="$(curl -sS --max-time 10 --cacert "$ca" --data-urlencode "version=34" --data-urlencode "name=$1" \
    "https://$host$path?req=getuserinfo" 2>/dev/null || true)"
  [[ "$reply" =~ \"racescore\":[1-9] ]]
}

race() {  # name skill seed
  local name="$1" skill="$2" seed="$3" out
  if has_time "$name"; then
    echo "league: $name already races today"
    return 0
  fi
  if out="$(KELVO_SERVICE_HOST="$host" KELVO_SERVICE_CA="$ca" SDL_VIDEODRIVER=offscreen ALSOFT_DRIVERS=null \
      "$game" --headless --autoplay --online --name "$name" --autoplay-skill "$skill" --seed "$seed" \
      --data-dir "$league_dir/$name" --log-level error 2>&1)"; then
    echo "league: $name $(grep '^{' <<<"$out" | tail -n 1)"
  else
    echo "league: $name did not race: $(tail -n 1 <<<"$out")" >&2
    return 1
  fi
}

# The first bot alone (it finds an empty board and races without an opponent), then the rest.
read -r first_name first_skill <<<"${bots[0]}"
race "$first_name" "$first_skill" 1
failed=0
pids=()
for i in "${!bots[@]}"; do
  [ "$i" -eq 0 ] && continue
  read -r name skill <<<"${bots[$i]}"
  race "$name" "$skill" "$((i + 1))" &
  pids+=($!)
  if [ "${#pids[@]}" -ge 4 ]; then
    wait "${pids[0]}" || failed=1
    pids=("${pids[@]:1}")
  fi
done
for pid in "${pids[@]}"; do wait "$pid" || failed=1; done
exit "$failed"
