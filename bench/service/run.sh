#!/usr/bin/env bash
# Load test of kelvo-service over HTTPS keep-alive with wrk, run by hand (not by CI):
#   bench/service/run.sh BUILD_DIR [DURATION_S] [SIZES] [BACKENDS] [ROUNDS] [REQUESTS]
#   e.g. bench/service/run.sh /work/build 5 "10000 1000000" "sqlite postgresql" 3
#   REQUESTS (default "getuserinfo getlocaltable postscore") picks what is measured, e.g.
#   "postscore" for the write path alone. RUN_CHECK=path in the environment posts a real
#   autopilot run of the board's circuit under the path check (the default posts a made-up
#   run under the basic check).
# Per backend it seeds one board per size, starts one service per board, and measures
# getuserinfo and getlocaltable on the boards in turn for ROUNDS rounds (so that load from
# elsewhere on the machine hits every size alike), then postscore once per board (it
# changes the board). In the same run a redis-server holds the same scores and answers
# ZREVRANK + ZREVRANGE (one EVAL: the rank and the 100 rows around it) as the reference.
# Prints a Markdown table of medians over the rounds.
# Needs: wrk, redis-server, redis-tools, postgresql (scripts/packages/service.txt).
set -euo pipefail
root="$(cd "$(dirname "${BASH_SOURCE[0]}")/../.." && pwd)"
build="$(cd "${1:?usage: run.sh BUILD_DIR [DURATION_S] [SIZES] [BACKENDS] [ROUNDS]}" && pwd)"
duration="${2:-5}"
sizes="${3:-10000 1000000}"
backends="${4:-sqlite postgresql}"
rounds="${5:-3}"
requests="${6:-getuserinfo getlocaltable postscore}"
threads=4
connections=32
svc="$build/service/kelvo-service"
seed="$build/bench/service/kelvo-service-seed"
[ -x "$svc" ] && [ -x "$seed" ] || { echo "build kelvo-service and kelvo-service-seed first" >&2; exit 1; }

work="$(mktemp -d /tmp/kelvo-bench.XXXXXX)"
pids=()
cleanup() {
  for p in "${pids[@]}"; do kill "$p" 2>/dev/null || true; done
  wait 2>/dev/null || true
  rm -rf "$work"
}
trap cleanup EXIT

bash "$root/service/scripts/make-local-cert.sh" "$work/cert" >/dev/null
"$seed" --record-out "$work/record.txt"
# The seeded run is made up: a service with the run check gets the basic checks, unless
# RUN_CHECK=path, which posts a real run of the board's circuit (recorded below, per board).
# An older service lacks the key.
check="${RUN_CHECK:-basic}"
recorder="$build/bench/service/bench_service_run_check"
[ "$check" = basic ] || [ -x "$recorder" ] || { echo "RUN_CHECK=$check needs $recorder" >&2; exit 1; }
run_check=""
"$svc" --help | grep -q -- --run-check && run_check='"run_check": "'"$check"'", "postscore_player_limit": {"max_requests": 0},
 "postuser_name_limit": {"max_requests": 0}, "wrong_token_limit": {"max_requests": 0},'
cat > "$work/bench.json" <<JSON
{"postuser_limit": {"max_requests": 0}, "postscore_limit": {"max_requests": 0}, $run_check
 "threads": $((connections + 8)), "db_connections": $((connections + 8)), "rollover_check_s": 0}
JSON

if [[ " $backends " == *" postgresql "* ]]; then
  # The test hook starts a throwaway cluster and exports KELVO_TEST_PG_URL.
  source "$root/scripts/test.d/postgres.sh"
  [ -n "${KELVO_TEST_PG_URL:-}" ] || { echo "no PostgreSQL" >&2; exit 1; }
  trap 'cleanup; kelvo_pg_stop' EXIT
fi

# wrk's latency values ("1.23ms", "870.00us") in milliseconds.
to_ms() {
  awk -v v="$1" 'BEGIN {
    n = v; sub(/[a-z]+$/, "", n); u = v; sub(/^[0-9.]+/, "", u);
    if (u == "us") n /= 1000; else if (u == "s") n *= 1000; else if (u == "m") n *= 60000;
    printf "%.3f", n }'
}

# CPU time (user + system) a process has used so far, in ms.
cpu_ms() { awk -v hz="$(getconf CLK_TCK)" '{printf "%.0f", ($14 + $15) * 1000 / hz}' "/proc/$1/stat"; }

results="$work/results.txt"  # backend players request rps p50 p99 cpu_ms_per_request
measure() {  # backend players request port circuit pid
  local script="$root/bench/service/board.lua" record="$work/record.txt" score=""
  if [ "$3" = postscore ]; then
    script="$root/bench/service/postscore.lua"
    if [ "$check" != basic ]; then
      record="$work/record-$5.txt"
      [ -f "$record" ] || "$recorder" --write-record "$5" "$record" >"$record.score" 2>"$work/recorder.log" \
        || { cat "$work/recorder.log" >&2; exit 1; }
      score="$(cat "$record.score")"
    fi
  fi
  local out c0 c1
  c0="$(cpu_ms "$6")"
  out="$(N="$2" CIRCUIT="$5" RECORD="$record" SCORE="$score" \
    wrk -t"$threads" -c"$connections" -d"${duration}s" --latency -s "$script" \
    "https://127.0.0.1:$4/service/vx/leaderboard.php?req=$3")"
  c1="$(cpu_ms "$6")"
  local rps p50 p99 total cpu
  rps="$(awk '/^Requests\/sec/ {printf "%.0f", $2}' <<<"$out")"
  p50="$(to_ms "$(awk '$1 == "50%" {print $2}' <<<"$out")")"
  p99="$(to_ms "$(awk '$1 == "99%" {print $2}' <<<"$out")")"
  total="$(awk '/requests in/ {print $1}' <<<"$out")"
  cpu="$(awk -v c="$((c1 - c0))" -v n="$total" 'BEGIN {printf "%.3f", (n > 0 ? c / n : 0)}')"
  echo "   $1 $2 $3: $rps req/s, p50 $p50 ms, p99 $p99 ms, service CPU $cpu ms a request $(grep -E 'Non-2xx|Socket errors' <<<"$out" | tr '\n' ' ')" >&2
  echo "$1 $2 $3 $rps $p50 $p99 $cpu" >>"$results"
  # Posts the run check refused would measure the refusal, not a post: say so.
  if [ "$3" = postscore ]; then
    curl -s "http://127.0.0.1:$(($4 + 10000))/metrics" | grep -E '^kelvo_runs_refused_total|^kelvo_requests_total\{req="postscore"' | grep -v ' 0$' >&2 || true
    sort "$work/service-$1-$2.log" 2>/dev/null | sed -E 's/[0-9]+/N/g' | uniq -c | sort -rn | head -3 >&2 || true
  fi
}

port=$(( 30000 + RANDOM % 20000 ))
for backend in $backends; do
  declare -A svc_port=() svc_pid=() svc_circuit=()
  for n in $sizes; do
    if [ "$backend" = sqlite ]; then
      db="sqlite:$work/board-$n.db"
    else
      name="kelvo_bench_$n"
      psql -q "$KELVO_TEST_PG_URL" -c "DROP DATABASE IF EXISTS $name" -c "CREATE DATABASE $name" >/dev/null 2>&1
      db="${KELVO_TEST_PG_URL%/*}/$name"
    fi
    echo "== $backend, $n players: seeding" >&2
    redis_args=()
    [ "$backend" = sqlite ] && redis_args=(--redis-out "$work/redis-$n.resp" --redis-key "board$n")
    svc_circuit[$n]="$("$seed" --db "$db" --players "$n" "${redis_args[@]}" 2>"$work/seed.log")" \
      || { cat "$work/seed.log" >&2; exit 1; }
    port=$((port + 1))
    "$svc" --config "$work/bench.json" --listen "127.0.0.1:$port" --admin-listen "127.0.0.1:$((port + 10000))" \
      --db "$db" --tls-cert "$work/cert/server.pem" \
      --tls-key "$work/cert/server.key" --log-level warning 2>"$work/service-$backend-$n.log" &
    svc_pid[$n]=$!
    svc_port[$n]=$port
    pids+=("$!")
    for _ in $(seq 100); do
      curl -sk "https://127.0.0.1:$port/healthz" >/dev/null 2>&1 && break
      sleep 0.1
    done
  done
  for round in $(seq "$rounds"); do
    for req in $requests; do
      [ "$req" = postscore ] && continue
      for n in $sizes; do measure "$backend" "$n" "$req" "${svc_port[$n]}" "${svc_circuit[$n]}" "${svc_pid[$n]}"; done
    done
  done
  for n in $sizes; do
    # The service's own memory on each board (pages of the database file it maps count too).
    awk -v b="$backend" -v n="$n" '/^(Private_Clean|Private_Dirty):/ {kb += $2}
      END {printf "   %s %s: service private memory %.0f MiB\n", b, n, kb / 1024}' "/proc/${svc_pid[$n]}/smaps_rollup" >&2
  done
  if [[ " $requests " == *" postscore "* ]]; then
    for n in $sizes; do measure "$backend" "$n" postscore "${svc_port[$n]}" "${svc_circuit[$n]}" "${svc_pid[$n]}"; done
  fi
  for n in $sizes; do
    kill -TERM "${svc_pid[$n]}"
    wait "${svc_pid[$n]}" || true
  done
  unset svc_port svc_pid svc_circuit
done

# Reference: redis-server on the same scores.
if [[ " $requests " == *" getlocaltable "* ]] && command -v redis-server >/dev/null && ls "$work"/redis-*.resp >/dev/null 2>&1; then
  rport=$((port + 1))
  redis-server --port "$rport" --save '' --appendonly no --daemonize no >"$work/redis.log" 2>&1 &
  pids+=($!)
  for _ in $(seq 50); do redis-cli -p "$rport" ping >/dev/null 2>&1 && break; sleep 0.1; done
  for n in $sizes; do redis-cli -p "$rport" --pipe <"$work/redis-$n.resp" >/dev/null; done
  script='local r = redis.call("ZREVRANK", KEYS[1], ARGV[1]) local lo = r - 49 if lo < 0 then lo = 0 end return redis.call("ZREVRANGE", KEYS[1], lo, r + 50, "WITHSCORES")'
  for round in $(seq "$rounds"); do
    for n in $sizes; do
      out="$(redis-benchmark -p "$rport" -c "$connections" -n 100000 -r "$n" -q \
        EVAL "$script" 1 "board$n" "p__rand_int__" 2>/dev/null | tr '\r' '\n' | grep 'requests per second' | tail -1)"
      rps="$(sed -E 's/.*: ([0-9.]+) requests per second.*/\1/' <<<"$out")"
      p50="$(sed -E 's/.*p50=([0-9.]+) msec.*/\1/' <<<"$out")"
      echo "   redis $n: ${rps%.*} req/s, p50 $p50 ms" >&2
      echo "redis $n ZREVRANK+ZREVRANGE ${rps%.*} $p50 - -" >>"$results"
    done
  done
fi

echo
echo "wrk -t$threads -c$connections -d${duration}s over HTTPS keep-alive; medians of $rounds rounds (postscore: 1 run); ms"
echo
echo "| backend | players | request | req/s | p50 | p99 | service CPU ms a request |"
echo "|---|---|---|---|---|---|---|"
# Median per (backend, players, request), in the order first seen.
awk '
  { key = $1 " " $2 " " $3; if (!(key in count)) order[++keys] = key;
    count[key]++; rps[key, count[key]] = $4; p50[key, count[key]] = $5; p99[key, count[key]] = $6; cpu[key, count[key]] = $7 }
  function median(arr, key, n,   i, j, t, v) {
    for (i = 1; i <= n; i++) v[i] = arr[key, i];
    for (i = 1; i <= n; i++) for (j = i + 1; j <= n; j++) if (v[j] + 0 < v[i] + 0) { t = v[i]; v[i] = v[j]; v[j] = t }
    return v[int((n + 1) / 2)]
  }
  END { for (k = 1; k <= keys; k++) { key = order[k]; n = count[key]; split(key, f, " ");
          printf "| %s | %s | %s | %s | %s | %s | %s |\n", f[1], f[2], f[3], median(rps, key, n), median(p50, key, n), median(p99, key, n), median(cpu, key, n) } }
' "$results"
