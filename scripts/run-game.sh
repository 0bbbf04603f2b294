#!/usr/bin/env bash
# The one play command: installs what is missing, builds, starts a local leaderboard service
# on loopback (with a certificate made on first use) and runs the game in a window.
# Extra arguments go to kelvo-rally (for example --fullscreen, or --headless --frames 600).
#   scripts/run-game.sh --web   the browser build instead (scripts/web.sh): the page served over
#                               HTTPS on 127.0.0.1 (KELVO_WEB_PORT, default 8446) with the same
#                               local service, which allows the page's origin; prints the URL
#                               and serves until interrupted (docs/web.md)
set -euo pipefail
root="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
web=0
if [ "${1:-}" = --web ]; then
  web=1
  shift
fi
"$root/scripts/setup.sh"
build_dir="$root/build"
"$root/scripts/build.sh" "$build_dir"
[ "$web" = 0 ] || bash "$root/scripts/web.sh"
web_port="${KELVO_WEB_PORT:-8446}"

data_dir="${XDG_DATA_HOME:-$HOME/.local/share}/kelvo-rally"
mkdir -p "$data_dir"
service_pid=""
cleanup() { [ -n "$service_pid" ] && kill "$service_pid" 2>/dev/null || true; }
trap cleanup EXIT

game_args=(--data-dir "$data_dir")
service_bin="$build_dir/service/kelvo-service"
if [ -x "$service_bin" ] && [ -x "$root/service/scripts/make-local-cert.sh" ]; then
  service_dir="$data_dir/local-service"
  mkdir -p "$service_dir"
  "$root/service/scripts/make-local-cert.sh" "$service_dir" >/dev/null
  port="${KELVO_SERVICE_PORT:-8443}"
  # The local service's own settings: registrations from loopback are not limited (the
  # league's bots and the player all register from this machine).
  service_settings="$service_dir/service.json"
  [ -f "$service_settings" ] || printf '{"postuser_limit": {"max_requests": 0, "window_s": 3600}}\n' >"$service_settings"
  if [ "$web" = 1 ]; then
    # The page on its own origin may call this service.
    service_settings="$service_dir/service-web.json"
    printf '{"postuser_limit": {"max_requests": 0, "window_s": 3600}, "allowed_origins": ["https://127.0.0.1:%s"]}\n' \
      "$web_port" >"$service_settings"
  fi
  "$service_bin" --config "$service_settings" --listen "127.0.0.1:$port" --db "sqlite:$service_dir/leaderboard.db" \
    --tls-cert "$service_dir/server.pem" --tls-key "$service_dir/server.key" \
    >"$service_dir/service.log" 2>&1 &
  service_pid=$!
  echo "run: local leaderboard service on https://127.0.0.1:$port (log: $service_dir/service.log)"
  export KELVO_SERVICE_HOST="127.0.0.1:$port" KELVO_SERVICE_CA="$service_dir/ca.pem"
  # A new player finds opponents: once this service answers, the open race period gets its
  # league (only this service, which this command started).
  healthy=0
  for _ in $(seq 1 100); do
    if ! kill -0 "$service_pid" 2>/dev/null; then break; fi
    if curl -fsS --max-time 2 --cacert "$service_dir/ca.pem" "https://127.0.0.1:$port/healthz" >/dev/null 2>&1; then
      healthy=1
      break
    fi
    sleep 0.1
  done
  if [ "$healthy" = 1 ]; then
    echo "run: seeding the league of today's race"
    "$root/tools/league/seed-league.sh" "$build_dir/app/kelvo-rally" "$service_dir" "127.0.0.1:$port" \
      "$service_dir/ca.pem" || echo "run: the league is incomplete (see above); online races still work" >&2
  else
    echo "run: the local service did not answer on port $port (see $service_dir/service.log)" >&2
    service_pid=""
  fi
fi

if [ "$web" = 1 ]; then
  [ -n "$service_pid" ] || { echo "run: the browser build needs the local service (see above)" >&2; exit 1; }
  printf '{"service": {"host": "127.0.0.1:%s"}}\n' "$port" >"$service_dir/page-settings.json"
  echo "run: serving the browser build on https://127.0.0.1:$web_port/ (Ctrl+C stops it)"
  echo "run: a browser trusts it and the service once it trusts the local CA $service_dir/ca.pem (docs/web.md)"
  node "$root/scripts/web-serve.js" "$root/build-web/page" "$service_dir/server.pem" "$service_dir/server.key" \
    "$web_port" "$service_dir/page-settings.json"
  exit $?
fi
"$build_dir/app/kelvo-rally" "${game_args[@]}" "$@"
