#!/usr/bin/env bash
# Cluster benchmark of kelvo-service, run by hand (not by CI):
#   bench/service/cluster.sh BUILD_DIR [PLAYERS] [DURATION_S] [NODE_COUNTS]
#   e.g. bench/service/cluster.sh build 1000000 20 "1 3 3s"
# Starts a PostgreSQL cluster of its own, seeds PLAYERS players, and for each node count
# runs that many kelvo-service nodes behind haproxy in TLS passthrough (PROXY protocol v2,
# health check on /healthz), then a mixed load through haproxy with wrk: getuserinfo and
# getlocaltable reads on one wrk, postscore on another, at once. A count with "s" ("3s")
# adds a streaming standby of the primary (pg_basebackup) as every node's read replica.
# Every process is pinned with taskset: PostgreSQL on cores 0-3, node k on cores
# 4+2k..5+2k, the standby on 10, haproxy on 11, the load generators on 12-14; the load
# average at the start is printed (the machine is shared).
# Prints a Markdown table: requests/s and p99 per request kind and node count.
# Needs: wrk, haproxy, postgresql, taskset (scripts/packages/service.txt).
set -euo pipefail
root="$(cd "$(dirname "${BASH_SOURCE[0]}")/../.." && pwd)"
build="$(cd "${1:?usage: cluster.sh BUILD_DIR [PLAYERS] [DURATION_S] [NODE_COUNTS]}" && pwd)"
players="${2:-1000000}"
duration="${3:-20}"
counts="${4:-1 3}"
svc="$build/service/kelvo-service"
seed="$build/bench/service/kelvo-service-seed"
pgbin=/usr/lib/postgresql/15/bin
[ -x "$svc" ] && [ -x "$seed" ] || { echo "build kelvo-service and kelvo-service-seed first" >&2; exit 1; }

work="$(mktemp -d /tmp/kelvo-cluster.XXXXXX)"
pids=()
as_pg=()
[ "$(id -u)" -eq 0 ] && { chown postgres "$work"; as_pg=(runuser -u postgres --); }
cleanup() {
  for p in "${pids[@]}"; do kill "$p" 2>/dev/null || true; done
  wait 2>/dev/null || true
  "${as_pg[@]}" "$pgbin/pg_ctl" -D "$work/standby" -m immediate stop >/dev/null 2>&1 || true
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
echo "== seeding $players players" >&2
circuit="$("$seed" --db "$db" --players "$players" 2>"$work/seed.log")" || { cat "$work/seed.log" >&2; exit 1; }
"$seed" --record-out "$work/record.txt"
bash "$root/service/scripts/make-local-cert.sh" "$work/cert" >/dev/null
cp "$work/cert/ca.pem" "$work/ca.pem"

results="$work/results.txt"
to_ms() {
  awk -v v="$1" 'BEGIN { n = v; sub(/[a-z]+$/, "", n); u = v; sub(/^[0-9.]+/, "", u);
    if (u == "us") n /= 1000; else if (u == "s") n *= 1000; printf "%.2f", n }'
}
base=$(( 30000 + RANDOM % 20000 ))
standby_db=""
for count in $counts; do
  n="${count%s}"
  replicas="[]"
  if [ "$n" != "$count" ]; then
    if [ -z "$standby_db" ]; then
      echo "== a streaming standby" >&2
      "${as_pg[@]}" "$pgbin/pg_basebackup" -D "$work/standby" -R -X stream -c fast -h 127.0.0.1 -p "$pgport" -U kelvo
      sport=$((pgport + 1))
      "${as_pg[@]}" taskset -c 10 "$pgbin/pg_ctl" -D "$work/standby" -l "$work/standby.log" -w \
        -o "-k $work -p $sport -c listen_addresses=127.0.0.1 -c max_connections=400 -c shared_buffers=1GB" start >/dev/null
      standby_db="postgresql://kelvo@127.0.0.1:$sport/postgres"
    fi
    replicas="[\"$standby_db\"]"
  fi
  node_pids=()
  servers=""
  for k in $(seq 0 $((n - 1))); do
    port=$((base + 10 * n + k))
    cat > "$work/node$k.json" <<JSON
{"listen": "127.0.0.1:$port", "admin_listen": "127.0.0.1:$((port + 1000))", "db": "$db",
 "tls_cert": "$work/cert/server.pem", "tls_key": "$work/cert/server.key", "run_check": "basic",
 "proxy_protocol_from": ["127.0.0.1"], "threads": 48, "db_connections": 32, "log_level": "warning",
 "read_replicas": $replicas,
 "postuser_limit": {"max_requests": 0}, "postscore_limit": {"max_requests": 0},
 "postscore_player_limit": {"max_requests": 0}, "wrong_token_limit": {"max_requests": 0}}
JSON
    taskset -c "$((4 + 2 * k)),$((5 + 2 * k))" "$svc" --config "$work/node$k.json" 2>"$work/node$k.log" &
    node_pids+=($!)
    pids+=($!)
    servers+="    server node$k 127.0.0.1:$port check check-ssl verify required ca-file $work/ca.pem check-send-proxy send-proxy-v2 inter 1s fall 2 rise 1"$'\n'
  done
  hport=$((base + 10 * n + 9))
  sed -e "s/^    bind :443/    bind 127.0.0.1:$hport/" -e '/^    server /d' -e 's/^    default-server .*//' \
    -e "s/^    maxconn .*/    maxconn 8000/" "$root/service/haproxy.cfg" > "$work/haproxy.cfg"
  printf '%s' "$servers" >> "$work/haproxy.cfg"
  taskset -c 11 haproxy -f "$work/haproxy.cfg" -db >"$work/haproxy.log" 2>&1 &
  hpid=$!
  pids+=($hpid)
  for _ in $(seq 100); do
    curl -sk --cacert "$work/ca.pem" "https://localhost:$hport/healthz" >/dev/null 2>&1 && break
    sleep 0.2
  done
  sleep 2  # every node's check up
  echo "== $count node(s) behind haproxy: mixed load for ${duration}s" >&2
  read_out="$work/read-$count.txt"; post_out="$work/post-$count.txt"
  # Where the time goes: CPU of the nodes and of PostgreSQL's processes over the run, and
  # what PostgreSQL's active backends wait for (sampled every 0.2 s).
  cpu_of() { local t=0; for p in "$@"; do t=$(( t + $(awk '{print $14 + $15}' "/proc/$p/stat" 2>/dev/null || echo 0) )); done; echo "$t"; }
  pg_pids() { pgrep -P "$(head -1 "$work/pg/postmaster.pid")" | tr '\n' ' '; }
  node_cpu0="$(cpu_of "${node_pids[@]}")"; t0=$(date +%s.%N)
  declare -A pg_cpu0=()
  for p in $(pg_pids); do pg_cpu0[$p]="$(cpu_of "$p")"; done
  ( while :; do psql -qAtX "$db" -c "SELECT coalesce(wait_event_type, 'CPU') || ':' || coalesce(wait_event, '-')
      FROM pg_stat_activity WHERE state = 'active' AND backend_type = 'client backend' AND pid <> pg_backend_pid()"
      sleep 0.2; done ) >"$work/waits-$count.txt" 2>/dev/null &
  sampler=$!
  N="$players" CIRCUIT="$circuit" RECORD="$work/record.txt" taskset -c 12-13 \
    wrk -t2 -c48 -d"${duration}s" --latency -s "$root/bench/service/board.lua" \
    "https://127.0.0.1:$hport/service/vx/leaderboard.php?req=getlocaltable" >"$read_out" &
  w1=$!
  N="$players" CIRCUIT="$circuit" RECORD="$work/record.txt" taskset -c 14 \
    wrk -t1 -c16 -d"${duration}s" --latency -s "$root/bench/service/postscore.lua" \
    "https://127.0.0.1:$hport/service/vx/leaderboard.php?req=postscore" >"$post_out"
  wait "$w1"
  kill "$sampler" 2>/dev/null || true; wait "$sampler" 2>/dev/null || true
  secs="$(awk -v a="$t0" -v b="$(date +%s.%N)" 'BEGIN { print b - a }')"
  hz="$(getconf CLK_TCK)"
  node_cores="$(awk -v d=$(( $(cpu_of "${node_pids[@]}") - node_cpu0 )) -v s="$secs" -v hz="$hz" 'BEGIN { printf "%.2f", d / hz / s }')"
  pg_ticks=0
  for p in $(pg_pids); do pg_ticks=$(( pg_ticks + $(cpu_of "$p") - ${pg_cpu0[$p]:-0} )); done
  pg_cores="$(awk -v d="$pg_ticks" -v s="$secs" -v hz="$hz" 'BEGIN { printf "%.2f", d / hz / s }')"
  waits="$(sort "$work/waits-$count.txt" | uniq -c | sort -rn | head -4 | awk '{printf "%s %s; ", $2, $1}')"
  echo "   cores used: nodes $node_cores, PostgreSQL $pg_cores; backends seen waiting on (samples): $waits" >&2
  for kind in read post; do
    out="$(cat "$work/$kind-$count.txt")"
    rps="$(awk '/^Requests\/sec/ {printf "%.0f", $2}' <<<"$out")"
    p99="$(to_ms "$(awk '$1 == "99%" {print $2}' <<<"$out")")"
    errors="$(grep -E 'Non-2xx|Socket errors' <<<"$out" | tr '\n' ' ' || true)"
    echo "   $kind: $rps req/s, p99 $p99 ms $errors" >&2
    echo "$count $kind $rps $p99" >>"$results"
  done
  kill "$hpid" 2>/dev/null || true
  for p in "${node_pids[@]}"; do kill -TERM "$p" 2>/dev/null || true; wait "$p" 2>/dev/null || true; done
done
echo
echo "$players players; PostgreSQL on cores 0-3, node k on 4+2k-5+2k, standby on 10, haproxy on 11, wrk on 12-14"
echo
echo "| nodes | reads req/s | reads p99 ms | posts req/s | posts p99 ms |"
echo "|---|---|---|---|---|"
awk '{ v[$1 " " $2 " rps"] = $3; v[$1 " " $2 " p99"] = $4; if (!($1 in seen)) { seen[$1] = 1; order[++n] = $1 } }
     END { for (i = 1; i <= n; ++i) { k = order[i];
       printf "| %s | %s | %s | %s | %s |\n", k, v[k " read rps"], v[k " read p99"], v[k " post rps"], v[k " post p99"] } }' "$results"
