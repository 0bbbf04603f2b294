#!/usr/bin/env bash
# The packages on a clean Debian 12 (scripts/test.sh --packages runs it): builds the .deb
# files, makes a fresh minimal Debian 12 system with debootstrap (kept as a tarball in
# build-package/ so later runs start from the same clean state), installs both packages
# there with apt (which must find every dependency), then, inside it:
#   the game races Level1 with the autopilot and draws a race and the menu to PNG files
#   (build-package/debian12-*.png), from /tmp, with nothing but the package's files;
#   the service runs its unit's command line with its settings file and answers over TLS.
set -euo pipefail
root="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
dir="$root/build-package"
started=$(date +%s)
say() { echo "debian12: $* ($(( $(date +%s) - started )) s)"; }
[ "$(id -u)" -eq 0 ] || { echo "debian12: needs root (debootstrap, chroot)" >&2; exit 1; }

"$root/scripts/package.sh" "$dir"
command -v debootstrap > /dev/null || DEBIAN_FRONTEND=noninteractive apt-get install -y -qq --no-install-recommends debootstrap

# The same Debian mirror this machine's apt uses.
mirror="$(sed -n 's/^URIs:[[:space:]]*//p' /etc/apt/sources.list.d/*.sources 2>/dev/null | grep -v security | head -n 1)"
[ -n "$mirror" ] || mirror="$(awk '$1 == "deb" && $3 == "bookworm" { print $2; exit }' /etc/apt/sources.list 2>/dev/null)"
[ -n "$mirror" ] || { echo "debian12: no Debian mirror in the apt sources" >&2; exit 1; }
base="$dir/debian12-base.tar"
if [ ! -s "$base" ]; then
  say "debootstrap bookworm (minbase)"
  rm -rf "$dir/debian12-make"
  debootstrap --variant=minbase bookworm "$dir/debian12-make" "$mirror" > "$dir/debootstrap.log" 2>&1 \
    || { tail -n 30 "$dir/debootstrap.log" >&2; exit 1; }
  tar -C "$dir/debian12-make" -cf "$base.part" . && mv "$base.part" "$base"
  rm -rf "$dir/debian12-make"
fi
sys="$dir/debian12"
rm -rf "$sys" && mkdir -p "$sys"
tar -C "$sys" -xf "$base"
cp "$dir"/*.deb "$sys/tmp/"
cp /etc/resolv.conf "$sys/etc/resolv.conf"
say "clean Debian 12 at $sys"

# Inside a private mount namespace: /proc and /dev go away with it.
unshare -m --propagation private bash -s "$sys" > "$dir/debian12.log" 2>&1 <<'INSIDE' || { cat "$dir/debian12.log"; echo "debian12: FAILED" >&2; exit 1; }
set -euo pipefail
sys="$1"
mount -t proc proc "$sys/proc"
mount --rbind /dev "$sys/dev"
run_in() { chroot "$sys" /usr/bin/env -i PATH=/usr/sbin:/usr/bin:/sbin:/bin HOME=/root "$@"; }
run_in apt-get update -qq
run_in sh -c 'DEBIAN_FRONTEND=noninteractive apt-get install -y -qq /tmp/kelvo-rally_*.deb /tmp/kelvo-service_*.deb' 
run_in dpkg-query -W -f='${Package} ${Version} ${Status}\n' kelvo-rally kelvo-service
run_in dpkg-query -W -f='${Conffiles}\n' kelvo-service | grep -q /etc/kelvo-service/kelvo-service.json

# The game, from /tmp, as a player who installed it.
run_in sh -c 'cd /tmp && SDL_VIDEODRIVER=offscreen ALSOFT_DRIVERS=null kelvo-rally --headless --autoplay --scene Levels/Level1 --data-dir /tmp/player' > "$sys/tmp/race.txt" 2> "$sys/tmp/race.err"
cat "$sys/tmp/race.txt"
grep -q '"finished":true' "$sys/tmp/race.txt"
grep -q 'data root (beside the executable): /usr/share/kelvo-rally' "$sys/tmp/race.err"
for shot in "Levels/Level1 90 race" "Levels/MainMenu 60 menu"; do
  set -- $shot
  run_in sh -c "cd /tmp && SDL_VIDEODRIVER=offscreen ALSOFT_DRIVERS=null kelvo-rally --headless --scene $1 --data-dir /tmp/player --screenshot /tmp/$3.png --at $2" 2>> "$sys/tmp/race.err"
  [ "$(stat -c %s "$sys/tmp/$3.png")" -gt 20000 ]
done
if grep '^\[error\]' "$sys/tmp/race.err"; then exit 1; fi

# The service, as its unit starts it (systemd does not run in a chroot).
run_in bash /usr/share/doc/kelvo-service/examples/make-local-cert.sh /tmp/credentials > /dev/null
mkdir -p "$sys/var/lib/kelvo-service"
exec_start="$(sed -n 's/^ExecStart=//p' "$sys/usr/lib/systemd/system/kelvo-service.service")"
port=$((20000 + RANDOM % 40000))
run_in sh -c "cd /var/lib/kelvo-service && exec ${exec_start//\$\{CREDENTIALS_DIRECTORY\}//tmp/credentials} --listen 127.0.0.1:$port" > "$sys/tmp/service.log" 2>&1 &
pid=$!
ok=0
for try in $(seq 1 100); do
  if printf 'GET /healthz HTTP/1.1\r\nHost: localhost\r\nConnection: close\r\n\r\n' |
      run_in timeout 5 openssl s_client -quiet -connect "127.0.0.1:$port" -CAfile /tmp/credentials/ca.pem -verify_return_error 2>/dev/null |
      head -n 1 | grep -q ' 200'; then ok=1; break; fi
  sleep 0.1
done
kill -TERM "$pid"; wait "$pid" || true
cat "$sys/tmp/service.log"
[ "$ok" = 1 ]
[ -f "$sys/var/lib/kelvo-service/kelvo-service.db" ]
echo "inside: all checks passed"
INSIDE
cat "$dir/debian12.log" | grep -v '^Selecting\|^Preparing\|^Unpacking\|^Setting up\|^Processing' | tail -n 20
cp "$sys/tmp/race.png" "$dir/debian12-race.png"
cp "$sys/tmp/menu.png" "$dir/debian12-menu.png"
say "passed: the packages install on a clean Debian 12, the game races and draws, the service answers"
