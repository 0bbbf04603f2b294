#!/usr/bin/env bash
# Attack benchmark of kelvo-service, run by hand (not by CI):
#   bench/service/attack.sh BUILD_DIR [IDLE] [SLOW] [PROBES] [OTHER_BUILD_DIR]
#   e.g. bench/service/attack.sh build 10000 1000 300 /tmp/old-build
# For each build (the second one, when given, is measured the same way for comparison) it
# seeds a SQLite board of 10,000 players, starts kelvo-service over HTTPS, and measures a
# legitimate getlocaltable on a fresh TLS connection (TCP connect, handshake, request,
# reply) PROBES times: once without an attack, then while IDLE idle TLS connections and
# SLOW slow-loris connections are held (the attackers reconnect whenever the server closes
# them). Goal: p99 under the attack below 3x the p99 without it, and no probe failing.
# SILENT=N (environment) adds N connections that never send a byte, from the loopback
# addresses 127.0.0.2-127.0.0.4 (a third each, in attacker processes of their own), and the
# service's resident memory is read before, under the attack and 30 s after it.
# SETTINGS='"key": value, ...' (environment) adds settings to the service's file (for
# example '"defer_accept_s": 0' to measure without deferred accepts).
# Prints a Markdown table. Needs: the kelvo-service-attack and kelvo-service-seed builds.
set -euo pipefail
root="$(cd "$(dirname "${BASH_SOURCE[0]}")/../.." && pwd)"
idle="${2:-10000}"
slow="${3:-1000}"
probes="${4:-300}"
builds=("$(cd "${1:?usage: attack.sh BUILD_DIR [IDLE] [SLOW] [PROBES] [OTHER_BUILD_DIR]}" && pwd)")
[ -n "${5:-}" ] && builds+=("$(cd "$5" && pwd)")
attack="${builds[0]}/bench/service/kelvo-service-attack"
seed="${builds[0]}/bench/service/kelvo-service-seed"
[ -x "$attack" ] && [ -x "$seed" ] || { echo "build kelvo-service-attack and kelvo-service-seed first" >&2; exit 1; }

work="$(mktemp -d /tmp/kelvo-attack.XXXXXX)"
pid=""
cleanup() {
  [ -n "$pid" ] && kill "$pid" 2>/dev/null || true
  wait 2>/dev/null || true
  rm -rf "$work"
}
trap cleanup EXIT
ulimit -n "$(ulimit -Hn)"
bash "$root/service/scripts/make-local-cert.sh" "$work/cert" >/dev/null
cat > "$work/bench.json" <<JSON
{"postuser_limit": {"max_requests": 0}, "postscore_limit": {"max_requests": 0}, "rollover_check_s": 0${SETTINGS:+, $SETTINGS}}
JSON
"$seed" --db "sqlite:$work/board.db" --players 10000 > /dev/null
port=$(( 30000 + RANDOM % 20000 ))
rows=()
for build in "${builds[@]}"; do
  port=$((port + 1))
  cp "$work/board.db" "$work/run.db"
  "$build/service/kelvo-service" --config "$work/bench.json" --listen "127.0.0.1:$port" --db "sqlite:$work/run.db" \
    --tls-cert "$work/cert/server.pem" --tls-key "$work/cert/server.key" --log-level error 2>"$work/service.log" &
  pid=$!
  for _ in $(seq 100); do curl -sk "https://127.0.0.1:$port/healthz" >/dev/null 2>&1 && break; sleep 0.1; done
  rss() { awk '/^VmRSS/ {print int($2 / 1024)}' "/proc/$pid/status"; }
  for load in "0 0 0" "$idle $slow ${SILENT:-0}"; do
    set -- $load
    echo "== $build: $1 idle + $2 slow-loris + $3 silent connections" >&2
    before="$(rss)"
    holders=()
    if [ "$3" -gt 0 ]; then
      for from in 127.0.0.2 127.0.0.3 127.0.0.4; do
        "$attack" --port "$port" --ca "$work/cert/ca.pem" --idle 0 --slow 0 --silent $(($3 / 3)) --from "$from" \
          --probes 0 --hold-s 100000 >/dev/null 2>&1 &
        holders+=($!)
      done
      sleep 20  # the silent connections are opened
    fi
    out="$("$attack" --port "$port" --ca "$work/cert/ca.pem" --idle "$1" --slow "$2" --probes "$probes" \
      --name p5000 || true)"
    under="$(rss)"
    for h in "${holders[@]}"; do kill "$h" 2>/dev/null || true; wait "$h" 2>/dev/null || true; done
    after="-"
    if [ "$3" -gt 0 ]; then sleep 30; after="$(rss)"; fi
    echo "   $out rss MB before $before under $under after 30 s $after" >&2
    rows+=("$build $1 $2 $3 $before $under $after $out")
  done
  kill -TERM "$pid"; wait "$pid" || true; pid=""
done
echo
echo "Fresh-connection getlocaltable (TCP + TLS + request), $probes probes each; ms"
echo
echo "| build | idle TLS | slow-loris | silent | attackers up | reconnects | p50 | p99 | max | failures | RSS MB before / under / 30 s after |"
echo "|---|---|---|---|---|---|---|---|---|---|---|"
for r in "${rows[@]}"; do
  set -- $r
  j="$8"
  get() { sed -E "s/.*\"$1\":(-?[0-9.]+).*/\1/" <<<"$j"; }
  echo "| $1 | $2 | $3 | $4 | $(get established) | $(get reconnects) | $(get p50_ms) | $(get p99_ms) | $(get max_ms) | $(get failures) | $5 / $6 / $7 |"
done
