#!/usr/bin/env bash
# The ARM64 (aarch64) cross build, tested under qemu-user (scripts/test.sh --arm64 runs it):
#   1. installs Debian's cross compiler, qemu-user and the arm64 libraries (scripts/arm64/packages.txt),
#   2. cross-builds the whole project into build-arm64/ (cmake/toolchains/aarch64-linux-gnu.cmake),
#   3. runs every test suite that needs no GPU under qemu-aarch64 (the data layer with the peer
#      fixtures, engine core, physics, audio, race, vehicle and the levels with the autopilot,
#      the service on SQLite and PostgreSQL, the client against it),
#   4. races every level and circuit with the autopilot on both architectures and requires the
#      same results, and the same bytes of the recorded circuit run.
# KELVO_JOBS=N limits the parallelism. Takes a while: every test program runs emulated.
set -euo pipefail
root="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
jobs="${KELVO_JOBS:-$(nproc)}"
native="$root/build"
cross="$root/build-arm64"
started=$(date +%s)
say() { echo "arm64: $* ($(( $(date +%s) - started )) s)"; }

# ---- 1. packages ----
"$root/scripts/setup.sh"
sudo_cmd=()
[ "$(id -u)" -eq 0 ] || sudo_cmd=(sudo)
if ! dpkg --print-foreign-architectures | grep -qx arm64; then
  say "adding the arm64 architecture"
  "${sudo_cmd[@]}" dpkg --add-architecture arm64
  "${sudo_cmd[@]}" apt-get update -qq
fi
mapfile -t wanted < <(sed -e 's/#.*//' -e 's/[[:space:]]//g' "$root/scripts/arm64/packages.txt" | grep -v '^$')
missing=()
for pkg in "${wanted[@]}"; do
  dpkg-query -W -f='${Status}' "$pkg" 2>/dev/null | grep -q 'install ok installed' || missing+=("$pkg")
done
if [ ${#missing[@]} -gt 0 ]; then
  export DEBIAN_FRONTEND=noninteractive
  # Installing a library for a second architecture must never remove the first one's.
  removals="$(apt-get install -s --no-install-recommends "${missing[@]}" | grep '^Remv' || true)"
  [ -z "$removals" ] || { echo "arm64: installing ${missing[*]} would remove packages; refusing:" >&2; echo "$removals" >&2; exit 1; }
  say "installing ${missing[*]}"
  "${sudo_cmd[@]}" apt-get install -y -qq --no-install-recommends "${missing[@]}"
fi

# libpq's headers and .pc file for arm64, unpacked from its -dev package (see packages.txt).
deps="$cross/deps"
mkdir -p "$deps/pkgconfig"
if [ ! -f "$deps/libpq/usr/include/postgresql/libpq-fe.h" ]; then
  rm -rf "$deps/libpq" "$deps"/libpq-dev_*.deb
  (cd "$deps" && apt-get download -qq -o APT::Sandbox::User=root libpq-dev:arm64)
  dpkg-deb -x "$deps"/libpq-dev_*_arm64.deb "$deps/libpq"
fi
[ -e /usr/lib/aarch64-linux-gnu/libpq.so.5 ] || { echo "arm64: libpq5:arm64 is missing" >&2; exit 1; }
mkdir -p "$deps/lib"
ln -sf /usr/lib/aarch64-linux-gnu/libpq.so.5 "$deps/lib/libpq.so"
cat > "$deps/pkgconfig/libpq.pc" <<PC
Name: libpq
Description: PostgreSQL client library (arm64)
Version: $(dpkg-query -W -f='${Version}' libpq5:arm64 | cut -d- -f1)
Cflags: -I$deps/libpq/usr/include/postgresql
Libs: -L$deps/lib -lpq
PC
export KELVO_ARM64_PKG_CONFIG="$deps/pkgconfig"

# ---- 2. builds ----
[ "${1:-}" != --install-only ] || exit 0
say "native build"
"$root/scripts/build.sh" "$native"
say "cross build into $cross"
cmake -S "$root" -B "$cross" -DCMAKE_TOOLCHAIN_FILE="$root/cmake/toolchains/aarch64-linux-gnu.cmake" \
  -DKELVO_BENCH=OFF > "$cross/configure.log" 2>&1 || { cat "$cross/configure.log" >&2; exit 1; }
cmake --build "$cross" -j"$jobs" > "$cross/build.log" 2>&1 \
  || { grep -v '^\[' "$cross/build.log" | tail -n 100 >&2; echo "arm64: cross build FAILED (log $cross/build.log)" >&2; exit 1; }
file "$cross/app/kelvo-rally" | grep -q 'ARM aarch64' || { echo "arm64: kelvo-rally is not an aarch64 program" >&2; exit 1; }
say "cross build done"

# ---- 3. the suites under qemu ----
for hook in "$root"/scripts/test.d/*.sh; do
  [ -e "$hook" ] && source "$hook"
done
export SDL_VIDEODRIVER=offscreen ALSOFT_DRIVERS=null KELVO_SOAK=0
# Suites that draw need a GL driver, which qemu-user cannot offer at any useful speed; the
# installed-game checks run the native install.
gpu_suites='^(Render|Mesh|Pixels|Ui|UI|Text|Canvas|EventSystem|Widgets|Installed)'
(cd "$cross" && ctest -j"$jobs" --timeout 1200 -LE soak -E "$gpu_suites" --output-on-failure > "$cross/ctest.log" 2>&1) \
  && suites_ok=1 || suites_ok=0
grep -E 'tests passed|tests failed' "$cross/ctest.log" || true
say "suites under qemu done"

# ---- 4. the same races on both ----
# kelvo-racecheck prints the autopilot's result and the SHA-256 of the recorded run's stream.
race_one() { (cd /tmp && "$@" 2>/dev/null | tail -n 1); }  # race_one [EMULATOR] PROGRAM SCENE
export -f race_one
scenes=$(cd "$root/content/levels" && ls *.track | sed 's/\.track$//' | sort -V)
mkdir -p "$cross/races"
printf '%s\n' $scenes | xargs -P "$jobs" -I{} bash -c \
  'race_one "$0/tools/racecheck/kelvo-racecheck" "Levels/{}" > "$1/races/{}.x86-64"' "$native" "$cross"
printf '%s\n' $scenes | xargs -P "$jobs" -I{} bash -c \
  'race_one qemu-aarch64 "$0/tools/racecheck/kelvo-racecheck" "Levels/{}" > "$0/races/{}.aarch64"' "$cross"
mismatch=0
short() { sed -e 's/"scene":"[^"]*",//' -e 's/"runSha256":"\(.\{12\}\)[^"]*"/"run":"\1"/' -e 's/[{}"]//g' <<< "$1"; }
printf '%-14s %s\n' scene "x86-64 | aarch64 (same: the same line on both)"
for name in $scenes; do
  a="$(cat "$cross/races/$name.x86-64")"
  b="$(cat "$cross/races/$name.aarch64")"
  if [ -n "$a" ] && [ "$a" = "$b" ]; then
    printf '%-14s %s | same\n' "$name" "$(short "$a")"
  else
    printf '%-14s %s | %s\n' "$name" "$(short "$a")" "$(short "$b")"
    mismatch=1
  fi
done
say "races compared"

[ "$suites_ok" = 1 ] || { tail -n 80 "$cross/ctest.log"; echo "arm64: suites FAILED under qemu (log $cross/ctest.log)" >&2; exit 1; }
[ "$mismatch" = 0 ] || { echo "arm64: the autopilot's races differ between x86-64 and aarch64" >&2; exit 1; }
say "passed"
