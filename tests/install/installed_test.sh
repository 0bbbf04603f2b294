#!/usr/bin/env bash
# The installed game and service, run from a scratch install prefix with the source tree out
# of sight (a private mount namespace lays an empty folder over it), so nothing they need
# can come from the checkout:
#   installed_test.sh BUILD_DIR SOURCE_DIR install|layout|race|screenshot|service|redrive|clean
set -euo pipefail
build="$1" src="$2" what="$3"
prefix="${TMPDIR:-/tmp}/kelvo-install-$(printf '%s' "$build" | md5sum | cut -c1-12)"
work="$prefix.work.$what"

fail() { echo "FAIL: $*" >&2; exit 1; }

# hidden DIR COMMAND...: runs COMMAND in DIR with the source tree hidden, replacing the
# calling (sub)shell, so call it as (hidden ...). Where the system forbids private mounts it
# runs as it is and says so (the race case then still insists on the installed data).
hidden() {
  local dir="$1"; shift
  if unshare -rm true 2>/dev/null; then
    exec unshare -rm --propagation private bash -c 'mount -t tmpfs kelvo-hidden "$0" && cd "$1" && shift && exec "$@"' \
      "$src" "$dir" "$@"
  else
    echo "note: no private mount namespace here; the source tree stays visible" >&2
    cd "$dir" && exec "$@"
  fi
}

# A port nothing listens on (probed, never bound and released): parallel runs do not meet.
free_port() {
  local p
  for try in $(seq 1 50); do
    p=$((20000 + RANDOM % 40000))
    if ! (exec 3<>"/dev/tcp/127.0.0.1/$p") 2>/dev/null; then echo "$p"; return; fi
  done
  fail "no free port"
}

case "$what" in
  install)
    rm -rf "$prefix" "$prefix".work.*
    cmake --install "$build" --prefix "$prefix" > "$prefix.install.log" 2>&1 || { cat "$prefix.install.log"; fail "cmake --install"; }
    echo "installed into $prefix"
    ;;

  layout)
    for f in bin/kelvo-rally bin/kelvo-savetool bin/kelvo-service bin/kelvo-redrive; do
      [ -x "$prefix/$f" ] || fail "$f is not installed"
    done
    # Every data file of the checkout, folder by folder, and nothing of it left out.
    compare() {  # compare SOURCE_FOLDER INSTALLED_FOLDER PATTERN [SUB-FOLDER OF IT NOT FROM THERE]
      local want have
      want="$(cd "$1" && find . -type f -name "$3" | sort)"
      have="$(cd "$2" && find . ${4:+-path "./$4" -prune -o} -type f -name "$3" -print | sort)"
      [ -n "$want" ] || fail "no $3 files in $1"
      [ "$want" = "$have" ] || { diff <(echo "$want") <(echo "$have") >&2 || true; fail "$2 differs from $1"; }
      (cd "$1" && find . -type f -name "$3" -print0 | xargs -0 -I{} cmp -s {} "$2/{}") || fail "$2: contents differ"
    }
    compare "$src/assets" "$prefix/share/kelvo-rally" '*' levels
    compare "$src/content/levels" "$prefix/share/kelvo-rally/levels" '*.track'
    compare "$src/content/levels" "$prefix/share/kelvo-service/tracks" 'Circuit*.track'
    unit="$prefix/lib/systemd/system/kelvo-service.service"
    [ -f "$unit" ] || fail "no systemd unit"
    grep -q '^LimitNOFILE=[0-9]\{5,\}$' "$unit" || fail "the unit sets no file-descriptor limit for many connections"
    grep -q "^ExecStart=$prefix/bin/kelvo-service --config $prefix/etc/kelvo-service/kelvo-service.json" "$unit" \
      || fail "the unit does not start the installed service with its settings file: $(grep ExecStart "$unit")"
    [ -f "$prefix/etc/kelvo-service/kelvo-service.json" ] || fail "no settings file"
    [ -f "$prefix/share/doc/kelvo-service/examples/kelvo-service.example.json" ] || fail "no example settings"
    # As the packages stage it: DESTDIR in front of /usr, settings in /etc.
    stage="$prefix.work.stage"
    rm -rf "$stage"
    DESTDIR="$stage" cmake --install "$build" --component service --prefix /usr > "$stage.log" 2>&1 \
      || { cat "$stage.log"; fail "staged install"; }
    [ -f "$stage/etc/kelvo-service/kelvo-service.json" ] || { find "$stage" -name '*.json' >&2; fail "staged: settings not in /etc"; }
    grep -q '^ExecStart=/usr/bin/kelvo-service --config /etc/kelvo-service/kelvo-service.json' \
      "$stage/usr/lib/systemd/system/kelvo-service.service" || fail "staged: the unit does not name /usr/bin and /etc"
    [ -z "$(find "$stage" -path "$stage/etc" -prune -o -path "$stage/usr" -prune -o -print | grep -vx "$stage")" ] \
      || fail "staged: files outside /etc and /usr"
    rm -rf "$stage" "$stage.log"
    echo "layout ok"
    ;;

  race)
    rm -rf "$work" && mkdir -p "$work"
    (hidden "$work" env SDL_VIDEODRIVER=offscreen ALSOFT_DRIVERS=null "$prefix/bin/kelvo-rally" --headless --autoplay \
      --scene Levels/Level1 --data-dir "$work/data") > "$work/out.txt" 2> "$work/err.txt" \
      || { cat "$work/err.txt"; fail "the installed game exited with an error"; }
    cat "$work/out.txt"
    grep -q '"finished":true' "$work/out.txt" || { cat "$work/err.txt"; fail "the autopilot did not finish Level1"; }
    grep -q "data root (beside the executable): $prefix/share/kelvo-rally" "$work/err.txt" \
      || { cat "$work/err.txt"; fail "the installed game did not read its installed data"; }
    if grep -E '^\[(error|warning)\]' "$work/err.txt" | grep -v 'ALSA\|audio device'; then fail "errors while racing"; fi
    ;;

  screenshot)
    rm -rf "$work" && mkdir -p "$work"
    (hidden "$work" env SDL_VIDEODRIVER=offscreen ALSOFT_DRIVERS=null "$prefix/bin/kelvo-rally" --headless \
      --scene Levels/Level1 --data-dir "$work/data" --screenshot "$work/shot.png" --at 90) 2> "$work/err.txt" \
      || { cat "$work/err.txt"; fail "no screenshot"; }
    # The main menu draws text: the installed fonts.
    (hidden "$work" env SDL_VIDEODRIVER=offscreen ALSOFT_DRIVERS=null "$prefix/bin/kelvo-rally" --headless \
      --scene Levels/MainMenu --data-dir "$work/data" --screenshot "$work/menu.png" --at 60) 2>> "$work/err.txt" \
      || { cat "$work/err.txt"; fail "no screenshot of the menu"; }
    for shot in shot menu; do
      [ "$(head -c 8 "$work/$shot.png" | od -An -tx1 | tr -d ' \n')" = 89504e470d0a1a0a ] || fail "$shot: not a PNG"
      # A drawn frame, not an empty one: these compress to well over 20 KB.
      size=$(stat -c %s "$work/$shot.png")
      [ "$size" -gt 20000 ] || fail "the screenshot $shot is nearly empty ($size bytes)"
      echo "screenshot $work/$shot.png ($size bytes)"
    done
    if grep -E '^\[error\]' "$work/err.txt"; then fail "errors while drawing"; fi
    ;;

  service)
    rm -rf "$work" && mkdir -p "$work/state" "$work/credentials"
    bash "$prefix/share/doc/kelvo-service/examples/make-local-cert.sh" "$work/credentials" > /dev/null
    unit="$prefix/lib/systemd/system/kelvo-service.service"
    # The unit's own command line, as systemd would run it: in its state directory, with
    # the credentials it loads. Only the port is moved off 8443 so parallel runs do not meet.
    exec_start="$(sed -n 's/^ExecStart=//p' "$unit")"
    cmdline="${exec_start//\$\{CREDENTIALS_DIRECTORY\}/$work/credentials}"
    port="$(free_port)"
    read -r -a argv <<< "$cmdline"
    (hidden "$work/state" "${argv[@]}" --listen "127.0.0.1:$port") > "$work/log.txt" 2>&1 &
    pid=$!
    trap 'kill "$pid" 2>/dev/null || true' EXIT
    reply=""
    for try in $(seq 1 100); do
      reply="$(printf 'GET /healthz HTTP/1.1\r\nHost: localhost\r\nConnection: close\r\n\r\n' |
        timeout 5 openssl s_client -quiet -connect "127.0.0.1:$port" -servername localhost \
          -CAfile "$work/credentials/ca.pem" -verify_return_error 2>/dev/null || true)"
      [ -n "$reply" ] && break
      kill -0 "$pid" 2>/dev/null || { cat "$work/log.txt"; fail "the service stopped"; }
      sleep 0.1
    done
    echo "$reply" | head -1
    echo "$reply" | head -1 | grep -q ' 200' || { cat "$work/log.txt"; fail "no healthy reply over TLS"; }
    ls "$work/state"/kelvo-service.db > /dev/null || fail "the database is not in the state directory"
    kill -TERM "$pid"
    wait "$pid" || fail "the service did not stop cleanly on SIGTERM"
    trap - EXIT
    echo "service ok"
    ;;

  redrive)
    # The installed service under run_check "redrive": the installed game's online race is
    # posted, the installed worker drives it again from its touches with the installed data,
    # and only then is it on the board.
    rm -rf "$work" && mkdir -p "$work/state" "$work/credentials"
    bash "$prefix/share/doc/kelvo-service/examples/make-local-cert.sh" "$work/credentials" > /dev/null
    printf '{"run_check": "redrive", "postuser_limit": {"max_requests": 0, "window_s": 3600}}\n' > "$work/service.json"
    port="$(free_port)"
    (hidden "$work/state" "$prefix/bin/kelvo-service" --config "$work/service.json" --listen "127.0.0.1:$port" \
      --db "sqlite:$work/state/leaderboard.db" --tls-cert "$work/credentials/server.pem" \
      --tls-key "$work/credentials/server.key") > "$work/log.txt" 2>&1 &
    pid=$!
    trap 'kill "$pid" 2>/dev/null || true' EXIT
    ask() {  # ask REQUEST [FIELD=VALUE...]: the service's reply
      local req="$1" args=(); shift
      for field in version=34 "$@"; do args+=(--data-urlencode "$field"); done
      curl -sS --max-time 10 --cacert "$work/credentials/ca.pem" "${args[@]}" \
        "https://localhost:$port/service/vx/leaderboard.php?req=$req" 2>/dev/null || true
    }
    for try in $(seq 1 100); do
      [ -n "$(ask getuserinfo name=Nobody)" ] && break
      kill -0 "$pid" 2>/dev/null || { cat "$work/log.txt"; fail "the service stopped"; }
      sleep 0.1
    done
    (hidden "$work" env KELVO_SERVICE_HOST="localhost:$port" KELVO_SERVICE_CA="$work/credentials/ca.pem" \
      SDL_VIDEODRIVER=offscreen ALSOFT_DRIVERS=null "$prefix/bin/kelvo-rally" --headless --autoplay --online \
      --name Ann --data-dir "$work/ann") > "$work/game.txt" 2> "$work/game-err.txt" \
      || { cat "$work/game-err.txt" "$work/log.txt"; fail "the installed game's online race failed"; }
    grep '^{' "$work/game.txt" | tail -n 1
    grep -q '"posted":true' "$work/game.txt" || { cat "$work/game-err.txt" "$work/log.txt"; fail "the run was not posted"; }
    # Checked off the request path: on the board once the worker has driven it.
    reply=""
    for try in $(seq 1 300); do
      reply="$(ask getuserinfo name=Ann)"
      [[ "$reply" =~ \"racescore\":[1-9] ]] && break
      kill -0 "$pid" 2>/dev/null || { cat "$work/log.txt"; fail "the service stopped"; }
      sleep 0.1
    done
    [[ "$reply" =~ \"racescore\":[1-9] ]] || { echo "$reply"; cat "$work/log.txt"; fail "the run never reached the board"; }
    echo "on the board after the check: $(grep -o '"racescore":[0-9]*' <<< "$reply")"
    if grep -E '^\[(error|warning)\]' "$work/log.txt" | grep -i 'run check\|redrive\|worker'; then fail "the check complained"; fi
    kill -TERM "$pid"
    wait "$pid" || fail "the service did not stop cleanly on SIGTERM"
    trap - EXIT
    echo "redrive ok"
    ;;

  clean)
    rm -rf "$prefix" "$prefix".work.* "$prefix.install.log"
    ;;
  *) fail "unknown step $what" ;;
esac
