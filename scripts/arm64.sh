#!/usr/bin/env bash
# The ARM64 (aarch64) cross build, tested under qemu-user (scripts/test.sh --arm64 runs it):
#   1. installs Debian's cross compiler, qemu-user and the arm64 libraries (scripts/arm64/packages.txt),
#   2. cross-builds the whole project into build-arm64/ (cmake/toolchains/aarch64-linux-gnu.cmake),
#   2a. builds Bullet for aarch64 from Debian's source package, without fused multiply-adds, as
#      on every target (scripts/bullet.sh, cached outside the tree),
#   3. checks that neither our aarch64 code nor that Bullet fuses a multiply-add, and probes
#      which of the libraries below our code round differently on the two architectures,
#   4. runs the test suites under qemu-aarch64: the data layer with the peer fixtures (the same
#      stream bytes as on x86-64), engine, physics, audio, race, vehicle, the levels with the
#      autopilot, the service on SQLite and PostgreSQL, the client against it, the programs'
#      command lines (a second program runs under qemu too: KELVO_TEST_LAUNCHER); even the
#      drawing suites, on Mesa's software rasterisers (no GPU needed, only patience),
#   5. races every level and circuit with the autopilot on both architectures: the same line,
#      time and recorded-run bytes included, is required (every transcendental float function
#      is our own, engine/core/fmath.h, so no race depends on the platform's C library), and
#      the touches of each circuit's race under qemu, driven again by the service's worker on
#      x86-64 (kelvo-redrive), must give its time and samples bit for bit.
# KELVO_JOBS=N limits the parallelism. Takes a while: every test program runs emulated (the
# suites about an hour at 8 jobs). --races leaves out step 4 (only the builds, the checks of
# step 3 and the races); --install-only stops after the installs.
set -euo pipefail
root="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
jobs="${KELVO_JOBS:-$(nproc)}"
native="$root/build"
cross="$root/build-arm64"
started=$(date +%s)
say() { echo "arm64: $* ($(( $(date +%s) - started )) s)"; }

mode="${1:-}"
case "$mode" in
  ""|--races|--install-only) ;;
  *) echo "usage: scripts/arm64.sh [--races|--install-only]" >&2; exit 2 ;;
esac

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

# Bullet for aarch64 from Debian's source package, as on every target (scripts/bullet.sh
# says why; cached outside the tree): the cross build's configure finds the same one.
bullet="$(bash "$root/scripts/bullet.sh" aarch64)"
bullet_lib="$bullet/lib/aarch64-linux-gnu"
native_bullet="$(bash "$root/scripts/bullet.sh" native)"
export KELVO_ARM64_PKG_CONFIG="$deps/pkgconfig"

# The emulator: qemu-user-static's single program (qemu-user's would do as well).
qemu="$(command -v qemu-aarch64-static || command -v qemu-aarch64 || true)"
[ -n "$qemu" ] || { echo "arm64: no qemu-aarch64 after the install" >&2; exit 1; }

# ---- 2. builds ----
[ "$mode" != --install-only ] || exit 0
say "native build"
"$root/scripts/build.sh" "$native"
say "cross build into $cross"
cmake -S "$root" -B "$cross" -DCMAKE_TOOLCHAIN_FILE="$root/cmake/toolchains/aarch64-linux-gnu.cmake" \
  -DKELVO_BENCH=OFF > "$cross/configure.log" 2>&1 || { cat "$cross/configure.log" >&2; exit 1; }
cmake --build "$cross" -j"$jobs" > "$cross/build.log" 2>&1 \
  || { grep -v '^\[' "$cross/build.log" | tail -n 100 >&2; echo "arm64: cross build FAILED (log $cross/build.log)" >&2; exit 1; }
file "$cross/app/kelvo-rally" | grep -q 'ARM aarch64' || { echo "arm64: kelvo-rally is not an aarch64 program" >&2; exit 1; }
# The programs link the Bullet built above statically, never another one on the system.
loaded="$("$qemu" -E LD_TRACE_LOADED_OBJECTS=1 "$cross/tools/racecheck/kelvo-racecheck" | grep -E 'libBullet|libLinearMath' || true)"
if [ -n "$loaded" ]; then
  echo "arm64: the cross build loads a shared Bullet:" >&2; echo "$loaded" >&2; exit 1
fi
say "cross build done"

# ---- 3. the same floats on both ----
# Neither our code nor Bullet fuses a multiply-add (-ffp-contract=off); the C library below is
# Debian's build. fp_probe shows whether any of them rounds differently on aarch64.
fused_in() { aarch64-linux-gnu-objdump -d "$1" | grep -cE '\sf(n)?m(add|sub)\s' || true; }
fused=$(fused_in "$cross/tools/racecheck/kelvo-racecheck")
bullet_fused=0
for lib in "$bullet_lib"/lib{BulletDynamics,BulletCollision,LinearMath}.a; do
  bullet_fused=$((bullet_fused + $(fused_in "$lib")))
done
echo "arm64: fused multiply-adds in our aarch64 program: $fused; in the aarch64 Bullet: $bullet_fused"
[ "$fused" = 0 ] || { echo "arm64: our code still fuses multiply-adds" >&2; exit 1; }
[ "$bullet_fused" = 0 ] || { echo "arm64: the aarch64 Bullet fuses multiply-adds" >&2; exit 1; }
# (The cached builds' own paths, not their .pc files: a cache folder may have been moved.)
bullet_flags() { echo "-I$1/include/bullet -L$1/lib/$2 -lBulletDynamics -lBulletCollision -lLinearMath"; }
g++ -O2 -ffp-contract=off "$root/scripts/arm64/fp_probe.cpp" $(bullet_flags "$native_bullet" x86_64-linux-gnu) \
  -o "$cross/fp_probe.x86-64"
aarch64-linux-gnu-g++ -O2 -ffp-contract=off "$root/scripts/arm64/fp_probe.cpp" $(bullet_flags "$bullet" aarch64-linux-gnu) \
  -o "$cross/fp_probe.aarch64"
paste -d '|' <("$cross/fp_probe.x86-64") <("$qemu" "$cross/fp_probe.aarch64") |
  awk -F'|' '{ a = substr($1, 31); b = substr($2, 31); printf "  %-29s %s\n", substr($1, 1, 29), (a == b ? "same" : "DIFFERS (" a " vs " b ")") }' |
  tee "$cross/fp_probe.txt"
if grep -q 'Bullet world.*DIFFERS' "$cross/fp_probe.txt"; then
  echo "arm64: Bullet steps a world differently on aarch64 although built alike" >&2; exit 1
fi

# ---- 4. the suites under qemu ----
suites_ok=1
if [ "$mode" != --races ]; then
  for hook in "$root"/scripts/test.d/*.sh; do
    [ -e "$hook" ] && source "$hook"
  done
  export SDL_VIDEODRIVER=offscreen ALSOFT_DRIVERS=null KELVO_SOAK=0
  # Left out, each group for its reason (the note of the run lists them):
  # - the installed-game checks belong to the native build (they install and run the x86-64 one);
  skip='^Installed\.'
  # - cases that time a real-time window of a few hundred milliseconds (emulation makes every
  #   program many times slower, the more so on a loaded machine);
  skip="$skip|^NetworkManagerTest\.FailedExchangesToastAndNeverCallBack$|^Backends/HttpTest\.AtTheCapTheOldestIdleConnectionMakesRoom/"
  # - run apart, on softpipe: the game program drawing a race scene. Under qemu-user the code
  #   llvmpipe generates for its depth test crashes on the first race frame (LP_PERF=no_depth or
  #   softpipe draw it; the x86-64 game is clean under valgrind), so these use Mesa's other
  #   software rasteriser.
  softpipe='^CommandLineTest\.TheAutopilotRunsOnToAScreenshotAfterTheFinish$'
  # Cases that start another of our programs (the game, the service) put this in front of it: the
  # kernel here need not know how to start an aarch64 program (no binfmt_misc entry for qemu).
  export KELVO_TEST_LAUNCHER="$qemu"
  # Emulation runs every program many times slower: a case with a short network time-out can miss
  # it under load, so a failed case gets up to two more tries (a real fault fails all three).
  (cd "$cross" && ctest -j"$jobs" --timeout 1200 --repeat until-pass:3 -LE soak -E "$skip|$softpipe" --output-on-failure \
    > "$cross/ctest.log" 2>&1) || suites_ok=0
  grep -E 'tests passed|tests failed' "$cross/ctest.log" || true
  (cd "$cross" && GALLIUM_DRIVER=softpipe ctest -j"$jobs" --timeout 1200 -LE soak -R "$softpipe" --output-on-failure \
    > "$cross/ctest-softpipe.log" 2>&1) || suites_ok=0
  echo "on softpipe: $(grep -E 'tests passed|tests failed' "$cross/ctest-softpipe.log" || echo 'no result')"
  # The suites that ran, with their case counts.
  (cd "$cross" && ctest -N -LE soak -E "$skip" | sed -n 's/.*Test *#[0-9]*: \([^./]*\).*/\1/p' | sort | uniq -c |
    awk '{ printf "%s(%s) ", $2, $1 } END { print "" }') > "$cross/suites.txt"
  say "suites under qemu done: $(wc -w < "$cross/suites.txt") test groups"
else
  echo "arm64: the suites under qemu left out (--races)"
fi

# ---- 5. the same races on both ----
# kelvo-racecheck prints the autopilot's result and, for a circuit, the post the game would
# make: time in ms, the SHA-256 of the samples' stream up to the finish, and the touches.
race_one() { (cd /tmp && "$@" 2>/dev/null | tail -n 1); }  # race_one [EMULATOR] PROGRAM SCENE
export -f race_one
export qemu
scenes=$(cd "$root/content/levels" && ls *.track | sed 's/\.track$//' | sort -V)
rm -rf "$cross/races" && mkdir -p "$cross/races"
printf '%s\n' $scenes | xargs -P "$jobs" -I{} bash -c '
  race_one "$1/tools/racecheck/kelvo-racecheck" "Levels/{}" > "$2/races/{}.x86-64"
  race_one "$qemu" "$2/tools/racecheck/kelvo-racecheck" "Levels/{}" > "$2/races/{}.aarch64"' _ "$native" "$cross"
field() { sed -n "s/.*\"$1\":\"\{0,1\}\([^\",}]*\).*/\1/p" <<< "$2"; }  # field NAME LINE
short() { sed -e 's/"scene":"[^"]*",//' -e 's/,"touches":"[^"]*"//' -e 's/"runSha256":"\(.\{12\}\)[^"]*"/"run":"\1"/' \
  -e 's/[{}"]//g' -e 's/finished:true,gameOver:false,/finished,/' -e 's/checkpointsTotal/of/' <<< "$1"; }
same=0 differs=0 redriven=0 redrive_differs=0
printf '%-12s %s\n' scene "x86-64 | aarch64 | its touches driven again on x86-64"
for name in $scenes; do
  a="$(cat "$cross/races/$name.x86-64")"
  b="$(cat "$cross/races/$name.aarch64")"
  redrive="-"
  touches="$(field touches "$b")"
  if [ -n "$touches" ]; then
    # The service's check: the worker's drive must finish at the posted milliseconds with the
    # posted samples, bit for bit.
    d="$(cd /tmp && "$native/tools/redrive/kelvo-redrive" <<< "$touches" 2>/dev/null | tail -n 1 || true)"
    got_sha="$(field samples "$d" | base64 -d 2>/dev/null | sha256sum | cut -c1-64)"
    if [ "$(field finished "$d")" = true ] && [ "$(field timeMs "$d")" = "$(field timeMs "$b")" ] &&
        [ "$got_sha" = "$(field runSha256 "$b")" ]; then
      redrive="same"
      redriven=$((redriven + 1))
    else
      redrive="DIFFERS: $(cut -c1-160 <<< "$d")"
      redrive_differs=$((redrive_differs + 1))
    fi
  fi
  if [ -n "$a" ] && [ "$a" = "$b" ]; then
    printf '%-12s %s | same | %s\n' "$name" "$(short "$a")" "$redrive"
    same=$((same + 1))
  else
    printf '%-12s %s | %s | %s\n' "$name" "$(short "$a")" "$(short "$b")" "$redrive"
    differs=$((differs + 1))
  fi
done
say "races compared: $same the same on both, $differs differ; $redriven circuits' aarch64 runs driven again on x86-64 alike, $redrive_differs not"

[ "$suites_ok" = 1 ] || { tail -n 80 "$cross/ctest.log" "$cross/ctest-softpipe.log"; echo "arm64: suites FAILED under qemu (logs $cross/ctest*.log)" >&2; exit 1; }
[ "$differs" = 0 ] || { echo "arm64: $differs races differ on aarch64 (time, outcome or recorded run)" >&2; exit 1; }
[ "$redrive_differs" = 0 ] || { echo "arm64: $redrive_differs circuit runs recorded under qemu are not driven alike on x86-64" >&2; exit 1; }
say "passed"
