#!/usr/bin/env bash
# The browser build's tests in headless Chromium (scripts/test.sh --web runs this): builds the
# page (scripts/web.sh) and the native game, serves the page over HTTPS on loopback with a
# local CA that the test profile's NSS store trusts (never by ignoring certificate errors),
# races Level 1 natively with the touch held for the result to compare, and runs
# tests/web/browser_test.js with puppeteer-core (the version tests/web/package.json pins,
# installed by npm into the cache; it downloads no browser). Screenshots and results.json
# land in build-web/test/. KELVO_WEB_PORT (default 18443) is the page's port.
set -euo pipefail
root="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
out="${KELVO_WEB_BUILD:-$root/build-web}"
cache="${KELVO_WEB_CACHE:-${XDG_CACHE_HOME:-$HOME/.cache}/kelvo-web}"
port="${KELVO_WEB_PORT:-18443}"
test_dir="$out/test"
started=$(date +%s)
say() { echo "web-test: $* ($(( $(date +%s) - started )) s)"; }

"$root/scripts/setup.sh" "$root/tests/web/packages.txt"
chromium="${KELVO_CHROMIUM:-$(command -v chromium || true)}"
[ -x "$chromium" ] || { echo "web-test: no chromium on PATH (set KELVO_CHROMIUM)" >&2; exit 1; }

bash "$root/scripts/web.sh"
"$root/scripts/build.sh" "$root/build"

# puppeteer-core as pinned, once per version, outside the clone.
node_key="$(sha256sum "$root/tests/web/package.json" | cut -c1-12)"
node_dir="$cache/node-$node_key"
if [ ! -f "$node_dir/installed" ]; then
  say "installing $(grep -o '"puppeteer-core": "[^"]*"' "$root/tests/web/package.json") into $node_dir"
  rm -rf "$node_dir" && mkdir -p "$node_dir"
  cp "$root/tests/web/package.json" "$node_dir/"
  (cd "$node_dir" && PUPPETEER_SKIP_DOWNLOAD=1 npm install --no-audit --no-fund --loglevel=error) \
    || { echo "web-test: npm install failed" >&2; exit 1; }
  touch "$node_dir/installed"
fi
export NODE_PATH="$node_dir/node_modules"

rm -rf "$test_dir" && mkdir -p "$test_dir"
pids=()
cleanup() { for p in "${pids[@]}"; do kill "$p" 2>/dev/null || true; done; }
trap cleanup EXIT

# A local CA, trusted by the test browser's own NSS store: its HOME is the test's.
"$root/service/scripts/make-local-cert.sh" "$test_dir/tls" > /dev/null
export HOME="$test_dir/home"
mkdir -p "$HOME/.pki/nssdb"
certutil -N --empty-password -d "sql:$HOME/.pki/nssdb"
certutil -A -t "C,," -n "Kelvo Rally local CA" -i "$test_dir/tls/ca.pem" -d "sql:$HOME/.pki/nssdb"

# The local service, on the next port, allowing the page's origin; the page's settings name it.
service_port=$((port + 1))
service_dir="$test_dir/service"
mkdir -p "$service_dir"
admin_port=$((port + 2))  # the service's metrics (plain HTTP, loopback)
printf '{"postuser_limit": {"max_requests": 0, "window_s": 3600}, "allowed_origins": ["https://127.0.0.1:%s"], "admin_listen": "127.0.0.1:%s"}\n' \
  "$port" "$admin_port" > "$service_dir/service.json"
"$root/build/service/kelvo-service" --config "$service_dir/service.json" --listen "127.0.0.1:$service_port" \
  --db "sqlite:$service_dir/leaderboard.db" --tls-cert "$test_dir/tls/server.pem" --tls-key "$test_dir/tls/server.key" \
  > "$service_dir/service.log" 2>&1 &
pids+=($!)
printf '{"service": {"host": "127.0.0.1:%s"}}\n' "$service_port" > "$test_dir/settings.json"
healthy=0
for _ in $(seq 1 100); do
  if curl -fsS --max-time 2 --cacert "$test_dir/tls/ca.pem" "https://127.0.0.1:$service_port/healthz" > /dev/null 2>&1; then
    healthy=1
    break
  fi
  sleep 0.1
done
[ "$healthy" = 1 ] || { cat "$service_dir/service.log" >&2; echo "web-test: the local service did not answer on port $service_port" >&2; exit 1; }

node "$root/scripts/web-serve.js" "$out/page" "$test_dir/tls/server.pem" "$test_dir/tls/server.key" "$port" \
  "$test_dir/settings.json" > "$test_dir/serve.log" 2>&1 &
pids+=($!)
for _ in $(seq 1 50); do grep -q serving "$test_dir/serve.log" 2>/dev/null && break; sleep 0.1; done
grep -q serving "$test_dir/serve.log" || { cat "$test_dir/serve.log" >&2; echo "web-test: the page server did not start on port $port" >&2; exit 1; }

say "native race of Level 1 with the touch held"
mkdir -p "$test_dir/native-saves"
SDL_VIDEODRIVER=offscreen ALSOFT_DRIVERS=null "$root/build/app/kelvo-rally" --headless --autoplay --autoplay-policy hold \
  --scene Levels/Level1 --data-dir "$test_dir/native-saves" --log-level warning | tail -n 1 > "$test_dir/native.json"

say "browser tests on https://127.0.0.1:$port/"
KELVO_WEB_URL="https://127.0.0.1:$port/" KELVO_WEB_OUT="$test_dir" KELVO_WEB_NATIVE="$test_dir/native.json" \
  KELVO_WEB_METRICS="http://127.0.0.1:$admin_port/metrics" \
  KELVO_SAVETOOL="$root/build/tools/savetool/kelvo-savetool" KELVO_CHROMIUM="$chromium" KELVO_GAME="$root/build/app/kelvo-rally" \
  node "$root/tests/web/browser_test.js"
say "done; screenshots in $test_dir"
