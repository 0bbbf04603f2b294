#!/usr/bin/env bash
# Period-end benchmark of kelvo-service on PostgreSQL, run by hand (not by CI):
#   bench/service/period_end.sh BUILD_DIR [PLAYERS] [NODES]
#   e.g. bench/service/period_end.sh build 1000000 3
# Seeds PLAYERS players on a race period of 60 s that ends a few minutes ahead, starts NODES
# nodes behind haproxy (as cluster.sh, same pinning), and measures the mixed load (reads and
# posts at once, wrk) in three windows: 15 s before the period ends (quiet), the 15 s after
# it (the close: ranking and prizes of the whole board), and the 30 s after the next end
# (the prune of the big board, which keep_closed_periods 1 keeps until then). Then waits for
# the prune to finish and prints the nodes' own timings (kelvo_rollover_last_seconds) and a
# Markdown table. Needs: wrk, haproxy, postgresql, taskset.
set -euo pipefail
root="$(cd "$(dirname "${BASH_SOURCE[0]}")/../.." && pwd)"
build="$(cd "${1:?usage: period_end.sh BUILD_DIR [PLAYERS] [NODES]}" && pwd)"
players="${2:-1000000}"
nodes="${3:-3}"
svc="$build/service/kelvo-service"
seed="$build/bench/service/kelvo-service-seed"
pgbin=/usr/lib/postgresql/15/bin
[ -x "$svc" ] && [ -x "$seed" ] || { echo "build kelvo-service and kelvo-service-seed first" >&2; exit 1; }
work="$(mktemp -d /tmp/kelvo-period-end.XXXXXX)"
pids=()
as_pg=()
[ "$(id -u)" -eq 0 ] && { chown postgres "$work"; as_pg=(runuser -u postgres --); }
cleanup() {
  for p in "${pids[@]}"; do kill "$p" 2>/dev/null || true; done
  wait 2>/dev/null || true
  "${as_pg[@]}" "$pgbin/pg_ctl" -D "$work/pg" -m fast stop >/dev/null 2>&1 || true
  rm -rf "$work"
}
trap cleanup EXIT
echo "load average at start: $(cut -d' ' -f1-3 /proc/loadavg) on $(nproc) cores" >&2
"${as_pg[@]}" "$pgbin/initdb" -D "$work/pg" -A trust -U kelvo >/dev/null
pgport=$(( 20000 + RANDOM % 20000 ))
"${as_pg[@]}" taskset -c 0-3 "$pgbin/pg_ctl" -D "$work/pg" -l "$work/pg.log" -w \
  -o "-k $work -p $pgport -c listen_addresses=127.0.0.1 -c max_connections=400 -c shared_buffers=1GB -c synchronous_commit=off" \
  start >/dev/null
db="postgresql://kelvo@127.0.0.1:$pgport/postgres"
# The seeded period ends `lead` seconds from now (room for the seeding), the next 60 s later.
lead=$(( 120 + players / 5000 ))
end1=$(( $(date +%s) + lead ))
end2=$(( end1 + 60 ))
cat > "$work/calendar.json" <<JSON
{"race_period_s": 60, "race_origin_s": $(( end1 % 60 )), "circuits": [3]}
JSON
echo "== seeding $players players (the period ends in ${lead}s)" >&2
circuit="$("$seed" --db "$db" --players "$players" --config "$work/calendar.json" --at $(( end1 - 30 )) 2>"$work/seed.log")" \
  || { cat "$work/seed.log" >&2; exit 1; }
[ "$(date +%s)" -lt $(( end1 - 20 )) ] || { echo "seeding took too long: the period ended" >&2; exit 1; }
"$seed" --record-out "$work/record.txt"
bash "$root/service/scripts/make-local-cert.sh" "$work/cert" >/dev/null
cp "$work/cert/ca.pem" "$work/ca.pem"
base=$(( 30000 + RANDOM % 20000 ))
servers=""
for k in $(seq 0 $((nodes - 1))); do
  port=$((base + k))
  cat > "$work/node$k.json" <<JSON
{"listen": "127.0.0.1:$port", "admin_listen": "127.0.0.1:$((port + 1000))", "db": "$db",
 "tls_cert": "$work/cert/server.pem", "tls_key": "$work/cert/server.key", "run_check": "basic",
 "race_period_s": 60, "race_origin_s": $(( end1 % 60 )), "circuits": [3], "rollover_check_s": 1,
 "proxy_protocol_from": ["127.0.0.1"], "threads": 48, "db_connections": 32, "log_level": "info",
 "postuser_limit": {"max_requests": 0}, "postscore_limit": {"max_requests": 0},
 "postscore_player_limit": {"max_requests": 0}, "wrong_token_limit": {"max_requests": 0}}
JSON
  taskset -c "$((4 + 2 * k)),$((5 + 2 * k))" "$svc" --config "$work/node$k.json" 2>"$work/node$k.log" &
  pids+=($!)
  servers+="    server node$k 127.0.0.1:$port check check-ssl verify required ca-file $work/ca.pem check-send-proxy send-proxy-v2 inter 1s fall 2 rise 1"$'\n'
done
hport=$((base + 9))
sed -e "s/^    bind :443/    bind 127.0.0.1:$hport/" -e '/^    server /d' -e 's/^    default-server .*//' \
  -e "s/^    maxconn .*/    maxconn 8000/" "$root/service/haproxy.cfg" > "$work/haproxy.cfg"
printf '%s' "$servers" >> "$work/haproxy.cfg"
taskset -c 11 haproxy -f "$work/haproxy.cfg" -db >"$work/haproxy.log" 2>&1 &
pids+=($!)
to_ms() {
  awk -v v="$1" 'BEGIN { n = v; sub(/[a-z]+$/, "", n); u = v; sub(/^[0-9.]+/, "", u);
    if (u == "us") n /= 1000; else if (u == "s") n *= 1000; printf "%.2f", n }'
}
rows=()
window() {  # NAME START_S DURATION_S
  while [ "$(date +%s)" -lt "$2" ]; do sleep 0.2; done
  echo "== $1: ${3}s of mixed load" >&2
  N="$players" RECORD="$work/record.txt" taskset -c 12-13 wrk -t2 -c48 -d"${3}s" --latency \
    -s "$root/bench/service/board.lua" "https://127.0.0.1:$hport/service/vx/leaderboard.php?req=getlocaltable" \
    >"$work/read-$1.txt" &
  local w=$!
  N="$players" CIRCUIT="$circuit" RECORD="$work/record.txt" taskset -c 14 wrk -t1 -c16 -d"${3}s" --latency \
    -s "$root/bench/service/postscore.lua" "https://127.0.0.1:$hport/service/vx/leaderboard.php?req=postscore" \
    >"$work/post-$1.txt"
  wait "$w"
  local row="$1"
  for kind in read post; do
    out="$(cat "$work/$kind-$1.txt")"
    row+=" $(awk '/^Requests\/sec/ {printf "%.0f", $2}' <<<"$out") $(to_ms "$(awk '$1 == "99%" {print $2}' <<<"$out")")"
    row+=" $(to_ms "$(awk '/Latency/ {print $4}' <<<"$out")")"
  done
  rows+=("$row")
}
window quiet $(( end1 - 16 )) 15
window close "$end1" 15
window prune "$end2" 30
metric() {  # NAME: the largest value over the nodes
  for k in $(seq 0 $((nodes - 1))); do
    curl -s "http://127.0.0.1:$((base + k + 1000))/metrics" | awk -v m="$1" 'index($0, m " ") == 1 {print $2}'
  done | sort -g | tail -1
}
for _ in $(seq 600); do
  grep -q "rollover: pruned" "$work"/node*.log && break
  sleep 1
done
pruned=0
for k in $(seq 0 $((nodes - 1))); do
  n="$(curl -s "http://127.0.0.1:$((base + k + 1000))/metrics" | awk '$1 == "kelvo_pruned_rows_total" {print $2}')"
  pruned=$(( pruned + ${n:-0} ))
done
echo
echo "$players players, $nodes nodes; PostgreSQL on cores 0-3, node k on 4+2k-5+2k, haproxy on 11, wrk on 12-14"
echo "close (ranking and prizes) $(metric 'kelvo_rollover_last_seconds{step="close"}') s;" \
  "prune of the old board $(metric 'kelvo_rollover_last_seconds{step="prune"}') s ($pruned rows)"
grep -h "rollover:" "$work"/node*.log | sed 's/^/    /' >&2 || true
echo
echo "| window | reads req/s | reads p99 ms | reads max ms | posts req/s | posts p99 ms | posts max ms |"
echo "|---|---|---|---|---|---|---|"
for r in "${rows[@]}"; do set -- $r; echo "| $1 | $2 | $3 | $4 | $5 | $6 | $7 |"; done
