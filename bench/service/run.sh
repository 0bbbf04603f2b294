#!/usr/bin/env bash
# Load test of kelvo-service over HTTPS keep-alive with wrk, run by hand (not by CI):
#   bench/service/run.sh BUILD_DIR [DURATION_S] [SIZES] [BACKENDS]
#   e.g. bench/service/run.sh /work/build 10 "10000 1000000" "sqlite postgresql"
# For each backend and board size: seeds a board, starts the service, and measures
# getuserinfo, getlocaltable and postscore (requests/s, p50, p99). In the same run it loads
# the same scores into a redis-server and measures ZREVRANK + ZREVRANGE (one EVAL per
# request, the rank and the 100 rows around it) as the reference. Prints a Markdown table.
# Needs: wrk, redis-server, redis-tools, postgresql (scripts/packages/service.txt).
set -euo pipefail
root="$(cd "$(dirname "${BASH_SOURCE[0]}")/../.." && pwd)"
build="$(cd "${1:?usage: run.sh BUILD_DIR [DURATION_S] [SIZES] [BACKENDS]}" && pwd)"
duration="${2:-10}"
sizes="${3:-10000 1000000}"
backends="${4:-sqlite postgresql}"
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
cat > "$work/bench.json" <<EOF
{"postuser_limit": {"max_requests": 0}, "postscore_limit": {"max_requests": 0},
 "threads": $((connections + 8)), "db_connections": $((connections + 8)), "rollover_check_s": 0}
EOF

if [[ " $backends " == *" postgresql "* ]]; then
  # The test hook starts a throwaway cluster and exports KELVO_TEST_PG_URL.
  source "$root/scripts/test.d/postgres.sh"
  [ -n "${KELVO_TEST_PG_URL:-}" ] || { echo "no PostgreSQL" >&2; exit 1; }
  trap 'cleanup; kelvo_pg_stop' EXIT
fi

# wrk's latency lines ("50%  1.23ms") in milliseconds.
to_ms() {
  awk -v v="$1" 'BEGIN {
    n = v; sub(/[a-z]+$/, "", n); u = v; sub(/^[0-9.]+/, "", u);
    if (u == "us") n /= 1000; else if (u == "s") n *= 1000; else if (u == "m") n *= 60000;
    printf "%.3f", n }'
}

rows=()
row() { rows+=("$(printf '| %s | %s | %s | %s | %s | %s |' "$@")"); }

port=$(( 30000 + RANDOM % 20000 ))
for backend in $backends; do
  for n in $sizes; do
    if [ "$backend" = sqlite ]; then
      db="sqlite:$work/board-$n.db"
    else
      name="kelvo_bench_$n"
      psql -q "$KELVO_TEST_PG_URL" -c "DROP DATABASE IF EXISTS $name" -c "CREATE DATABASE $name" >/dev/null
      db="${KELVO_TEST_PG_URL%/*}/$name"
    fi
    echo "== $backend, $n players: seeding" >&2
    redis_args=()
    [ "$backend" = sqlite ] && redis_args=(--redis-out "$work/redis-$n.resp")
    circuit="$("$seed" --db "$db" --players "$n" "${redis_args[@]}" 2>"$work/seed.log")" || { cat "$work/seed.log" >&2; exit 1; }
    port=$((port + 1))
    "$svc" --config "$work/bench.json" --listen "127.0.0.1:$port" --db "$db" --tls-cert "$work/cert/server.pem" \
      --tls-key "$work/cert/server.key" --log-level warning 2>"$work/service-$backend-$n.log" &
    svc_pid=$!
    pids+=("$svc_pid")
    for _ in $(seq 100); do
      curl -sk "https://127.0.0.1:$port/healthz" >/dev/null 2>&1 && break
      sleep 0.1
    done
    for req in getuserinfo getlocaltable postscore; do
      script="$root/bench/service/board.lua"
      [ "$req" = postscore ] && script="$root/bench/service/postscore.lua"
      out="$(N="$n" REQ="$req" CIRCUIT="$circuit" RECORD="$work/record.txt" \
        wrk -t"$threads" -c"$connections" -d"${duration}s" --latency -s "$script" \
        "https://127.0.0.1:$port/service/vx/leaderboard.php?req=$req")"
      rps="$(awk '/^Requests\/sec/ {printf "%.0f", $2}' <<<"$out")"
      p50="$(to_ms "$(awk '$1 == "50%" {print $2}' <<<"$out")")"
      p99="$(to_ms "$(awk '$1 == "99%" {print $2}' <<<"$out")")"
      errors="$(awk '/Non-2xx|Socket errors/ {print}' <<<"$out" | tr '\n' ' ')"
      echo "   $req: $rps req/s, p50 $p50 ms, p99 $p99 ms $errors" >&2
      row "$backend" "$n" "$req" "$rps" "$p50" "$p99"
    done
    kill -TERM "$svc_pid"
    wait "$svc_pid" || true
  done
done

# Reference: redis-server on the same scores.
if command -v redis-server >/dev/null; then
  rport=$((port + 1))
  redis-server --port "$rport" --save '' --appendonly no --daemonize no >"$work/redis.log" 2>&1 &
  pids+=($!)
  for _ in $(seq 50); do redis-cli -p "$rport" ping >/dev/null 2>&1 && break; sleep 0.1; done
  for n in $sizes; do
    [ -f "$work/redis-$n.resp" ] || continue
    redis-cli -p "$rport" --pipe <"$work/redis-$n.resp" >/dev/null
    script='local r = redis.call("ZREVRANK", KEYS[1], ARGV[1]) local lo = r - 49 if lo < 0 then lo = 0 end return redis.call("ZREVRANGE", KEYS[1], lo, r + 50, "WITHSCORES")'
    out="$(redis-benchmark -p "$rport" -c "$connections" -n 200000 -r "$n" -q \
      EVAL "$script" 1 board "p__rand_int__" 2>/dev/null | tr '\r' '\n' | grep 'requests per second' | tail -1)"
    rps="$(sed -E 's/.*: ([0-9.]+) requests per second.*/\1/' <<<"$out")"
    p50="$(sed -E 's/.*p50=([0-9.]+) msec.*/\1/' <<<"$out")"
    echo "   redis $n: $out" >&2
    row redis "$n" "ZREVRANK+ZREVRANGE" "${rps%.*}" "$p50" "-"
  done
fi

echo
echo "wrk -t$threads -c$connections -d${duration}s over HTTPS keep-alive; p50/p99 in ms"
echo
echo "| backend | players | request | req/s | p50 | p99 |"
echo "|---|---|---|---|---|---|"
printf '%s\n' "${rows[@]}"
