#!/usr/bin/env bash
# The packages on a clean Debian 12 (scripts/test.sh --packages runs it): builds the .deb
# files, makes a fresh minimal Debian 12 system with debootstrap (kept as a tarball in
# build-package/ so later runs start from the same clean state), installs both packages
# there with apt (which must find every dependency), then, inside it:
#   the game races Level1 with the autopilot and draws a race and the menu to PNG files
#   (build-package/debian12-*.png), from /tmp, with nothing but the package's files;
#   the service runs its unit's command line with its settings file and answers over TLS;
# then boots the same system with systemd (systemd-nspawn) and starts the service through its
# unit: systemd-analyze verify, /healthz over TLS with the certificate handed over by
# LoadCredential, the file limit, the dynamic user, the state directory, a clean stop.
set -euo pipefail
root="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
dir="$root/build-package"
started=$(date +%s)
say() { echo "debian12: $* ($(( $(date +%s) - started )) s)"; }
[ "$(id -u)" -eq 0 ] || { echo "debian12: needs root (debootstrap, chroot)" >&2; exit 1; }

"$root/scripts/package.sh" "$dir"
command -v debootstrap > /dev/null || DEBIAN_FRONTEND=noninteractive apt-get install -y -qq --no-install-recommends debootstrap
command -v systemd-nspawn > /dev/null || DEBIAN_FRONTEND=noninteractive apt-get install -y -qq --no-install-recommends systemd-container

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
run_in sh -c 'DEBIAN_FRONTEND=noninteractive apt-get install -y -qq /tmp/kelvo-rally-data_*.deb /tmp/kelvo-rally_*.deb /tmp/kelvo-service_*.deb' 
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
# Started without run_in, so that $! is the service itself (chroot, env and sh exec it).
chroot "$sys" /usr/bin/env -i PATH=/usr/sbin:/usr/bin:/sbin:/bin HOME=/root \
  sh -c "cd /var/lib/kelvo-service && exec ${exec_start//\$\{CREDENTIALS_DIRECTORY\}//tmp/credentials} --listen 127.0.0.1:$port" \
  > "$sys/tmp/service.log" 2>&1 &
pid=$!
ok=0
# The reply's status line decides; s_client's own exit status does not (it reports the end of a
# connection the server closes as an error), hence no pipefail here.
for try in $(seq 1 600); do  # up to a minute: it checks its circuits before serving
  if (set +o pipefail; printf 'GET /healthz HTTP/1.1\r\nHost: localhost\r\nConnection: close\r\n\r\n' |
      run_in timeout 5 openssl s_client -quiet -connect "127.0.0.1:$port" -CAfile /tmp/credentials/ca.pem -verify_return_error 2>/dev/null |
      head -n 1 | grep -q ' 200'); then ok=1; break; fi
  sleep 0.1
done
kill -TERM "$pid"; wait "$pid" || true
cat "$sys/tmp/service.log"
[ "$ok" = 1 ]
grep -q 'kelvo-service: stopped' "$sys/tmp/service.log"  # SIGTERM reached the service itself
[ -f "$sys/var/lib/kelvo-service/kelvo-service.db" ]
echo "inside: all checks passed"
INSIDE
cat "$dir/debian12.log" | grep -v '^Selecting\|^Preparing\|^Unpacking\|^Setting up\|^Processing' | tail -n 20
cp "$sys/tmp/race.png" "$dir/debian12-race.png"
cp "$sys/tmp/menu.png" "$dir/debian12-menu.png"

# ---- the service under systemd ----
# The same system booted with systemd as its init. No systemd is needed on this machine: the
# container is not registered with one (--register=no --keep-unit), and has its own network.
say "booting it with systemd"
rm -rf "$sys/var/lib/kelvo-service" "$sys/tmp/"*  # the chroot run's state: a first start here
mkdir -p "$sys/opt/kelvo-check"
nspawn() { timeout 600 systemd-nspawn -q -D "$sys" -M kelvo-debian12 --register=no --keep-unit "$@"; }
nspawn sh -c 'DEBIAN_FRONTEND=noninteractive apt-get install -y -qq --no-install-recommends systemd systemd-sysv libnss-systemd' \
  > "$dir/debian12-systemd.log" 2>&1 || { cat "$dir/debian12-systemd.log"; echo "debian12: cannot install systemd" >&2; exit 1; }
# The checks run as a unit at boot; they write what they saw and power the container off.
cat > "$sys/opt/kelvo-check/check.sh" <<'CHECK'
#!/bin/bash
set -uo pipefail
exec > /opt/kelvo-check/result.txt 2>&1
failed=0
check() { if eval "$2"; then echo "ok: $1"; else echo "FAILED: $1"; failed=1; fi; }
unit=/usr/lib/systemd/system/kelvo-service.service
check "systemd-analyze verify accepts the unit" "systemd-analyze verify $unit"
bash /usr/share/doc/kelvo-service/examples/make-local-cert.sh /etc/kelvo-service/tls > /dev/null
systemctl start kelvo-service
healthz() (
  set +o pipefail  # the status line decides, not s_client's exit status
  printf 'GET /healthz HTTP/1.1\r\nHost: localhost\r\nConnection: close\r\n\r\n' |
    timeout 5 openssl s_client -quiet -connect 127.0.0.1:8443 -CAfile /etc/kelvo-service/tls/ca.pem \
      -verify_return_error 2>/dev/null | head -n 1 | grep -q ' 200'
)
up=0
for try in $(seq 1 600); do healthz && { up=1; break; }; sleep 0.1; done
check "the unit's service answers /healthz over TLS (certificate from LoadCredential)" "[ $up = 1 ]"
systemctl show kelvo-service -p ActiveState -p MainPID -p User -p DynamicUser -p LimitNOFILE
pid="$(systemctl show kelvo-service -p MainPID --value)"
uid="$(stat -c %u /proc/$pid)"
# LimitNOFILE=65536, or as near as this machine lets a container go (systemd takes the closest).
limit=65536
[ "$(cat /opt/kelvo-check/hard-limit)" -ge $limit ] || limit="$(cat /opt/kelvo-check/hard-limit)"
check "it runs with the file limit of the unit ($limit)" "grep -Eq '^Max open files +$limit +$limit ' /proc/$pid/limits"
# DynamicUser: a user of systemd's dynamic range, named after the unit, made at start.
check "it runs as a dynamic user ($uid)" "[ $uid -ge 61184 ] && [ $uid -le 65519 ] && [ \"\$(getent passwd $uid | cut -d: -f1)\" = kelvo-service ]"
check "the key is handed over, not readable on disk by the service's user" \
  "setpriv --reuid=$uid --regid=$uid --clear-groups true && ! setpriv --reuid=$uid --regid=$uid --clear-groups cat /etc/kelvo-service/tls/server.key > /dev/null 2>&1 && grep -qz '^CREDENTIALS_DIRECTORY=' /proc/$pid/environ"
check "the database is in the state directory, owned by that user" \
  "[ \"\$(stat -c %u /var/lib/private/kelvo-service/kelvo-service.db)\" = $uid ] && [ -L /var/lib/kelvo-service ]"
systemctl stop kelvo-service
check "SIGTERM stops it cleanly" "[ \"\$(systemctl show kelvo-service -p Result --value)\" = success ] && journalctl -u kelvo-service -o cat | grep -q 'kelvo-service: stopped'"
journalctl -u kelvo-service -o cat --no-pager
[ "$failed" = 0 ] && echo "systemd: all checks passed"
systemctl --no-block poweroff 2> /dev/null
CHECK
chmod +x "$sys/opt/kelvo-check/check.sh"
# The highest file limit a process may have here (a sandbox may cap it below the unit's).
ulimit -Hn > "$sys/opt/kelvo-check/hard-limit"
printf '%s\n' '[Unit]' 'After=multi-user.target' '[Service]' 'Type=oneshot' 'ExecStart=/opt/kelvo-check/check.sh' \
  '[Install]' 'WantedBy=multi-user.target' > "$sys/etc/systemd/system/kelvo-check.service"
mkdir -p "$sys/etc/systemd/system/multi-user.target.wants"
ln -sf /etc/systemd/system/kelvo-check.service "$sys/etc/systemd/system/multi-user.target.wants/"
nspawn -b --private-network >> "$dir/debian12-systemd.log" 2>&1 || true
cat "$sys/opt/kelvo-check/result.txt" 2>/dev/null || { tail -n 40 "$dir/debian12-systemd.log"; echo "debian12: the systemd boot did not run the checks" >&2; exit 1; }
grep -q '^systemd: all checks passed' "$sys/opt/kelvo-check/result.txt" || { echo "debian12: FAILED under systemd" >&2; exit 1; }
say "passed: the packages install on a clean Debian 12, the game races and draws, the service answers, also under systemd"
