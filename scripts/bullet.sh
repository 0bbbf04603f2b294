#!/usr/bin/env bash
# Bullet built from Debian's own source package, the same way for every target, so every
# program that steps a race (the game on each platform, the service that re-drives a posted
# run) runs the same physics code:
#   scripts/bullet.sh native|aarch64     prints the install prefix (static libraries, -fPIC)
# Debian's options and flags plus -ffp-contract=off: Debian's arm64 build lets GCC fuse
# multiply-adds, x86-64's baseline has no such instruction, and the two stepped the same world
# differently. Static, so the link can route Bullet's float functions to our own
# (engine/core/fmath.h) like the rest of the simulation's.
# The result is cached outside the source tree, in $KELVO_BULLET_CACHE (default
# ~/.cache/kelvo-bullet; the game keeps its own cache in ~/.cache/kelvo-rally), keyed by
# target, package version and flags: a machine builds it once
# (a minute or two, plus fetching the source package) and every clone and build reuses it.
# aarch64 needs Debian's cross compiler (scripts/arm64.sh installs it).
set -euo pipefail
root="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
target="${1:-native}"
jobs="${KELVO_JOBS:-$(nproc)}"
cache="${KELVO_BULLET_CACHE:-${XDG_CACHE_HOME:-$HOME/.cache}/kelvo-bullet}"
case "$target" in
  native) arch_args=(); toolchain=(); multiarch="$(dpkg-architecture -q DEB_HOST_MULTIARCH)" ;;
  aarch64) arch_args=(-aarm64); toolchain=(-DCMAKE_TOOLCHAIN_FILE="$root/cmake/toolchains/aarch64-linux-gnu.cmake")
           multiarch=aarch64-linux-gnu ;;
  *) echo "usage: scripts/bullet.sh native|aarch64" >&2; exit 2 ;;
esac
say() { echo "bullet: $*" >&2; }

bullet_source="$(dpkg-query -W -f='${source:Package}' libbullet-dev:amd64 2>/dev/null || dpkg-query -W -f='${source:Package}' libbullet-dev)"
bullet_version="$(dpkg-query -W -f='${Version}' libbullet-dev:amd64 2>/dev/null || dpkg-query -W -f='${Version}' libbullet-dev)"
debian_flags() { (cd / && DEB_BUILD_MAINT_OPTIONS=hardening=+all dpkg-architecture "${arch_args[@]}" -c dpkg-buildflags --export=sh 2>/dev/null); }
key="$target $bullet_source $bullet_version static -fPIC -ffp-contract=off $(debian_flags)"
digest="$(printf '%s' "$key" | sha256sum | cut -c1-16)"
prefix="$cache/$target-$bullet_version-$digest"
if [ "$(cat "$prefix/built" 2>/dev/null)" = "$key" ]; then
  echo "$prefix"
  exit 0
fi

mkdir -p "$cache"
exec 8>"$cache/.lock"
flock 8  # two builds configuring at once build it once
if [ "$(cat "$prefix/built" 2>/dev/null)" = "$key" ]; then echo "$prefix"; exit 0; fi
say "building $bullet_source $bullet_version for $target from Debian's source package into $prefix"
src="$cache/source-$bullet_version"
if [ ! -f "$src/tree/CMakeLists.txt" ]; then
  source "$root/scripts/debian-source.sh"
  debian_source "$src" "$bullet_source" "$bullet_version" "$src/tree" >&2 \
    || { say "cannot fetch Debian's source package of $bullet_source"; exit 1; }
  rm -rf "$src/apt"
fi
work="$prefix.build"
rm -rf "$work" "$prefix"
# debian/rules' single-precision configuration; the extras (importers, tools we do not link)
# are left out. RelWithDebInfo adds -O2 -g -DNDEBUG as in Debian's build.
(
  eval "$(debian_flags)"
  cmake -S "$src/tree" -B "$work" "${toolchain[@]}" \
    -DCMAKE_C_FLAGS="$CFLAGS $CPPFLAGS -ffp-contract=off" -DCMAKE_CXX_FLAGS="$CXXFLAGS $CPPFLAGS -ffp-contract=off" \
    -DCMAKE_INSTALL_PREFIX="$prefix" -DCMAKE_POSITION_INDEPENDENT_CODE=on \
    -DUSE_DOUBLE_PRECISION=off -DBUILD_SHARED_LIBS=off -DBUILD_EXTRAS=off -DBUILD_BULLET2_DEMOS=off \
    -DBUILD_OPENGL3_DEMOS=off -DBUILD_CPU_DEMOS=off -DBUILD_UNIT_TESTS=off -DBUILD_BULLET_ROBOTICS_GUI_EXTRA=OFF \
    -DBUILD_BULLET_ROBOTICS_EXTRA=OFF -DBUILD_OBJ2SDF_EXTRA=OFF -DINSTALL_LIBS=on -DINSTALL_EXTRA_LIBS=off \
    -DCMAKE_BUILD_TYPE=RelWithDebInfo -DLIB_SUFFIX=/"$multiarch" \
  && cmake --build "$work" -j"$jobs" && cmake --install "$work"
) > "$prefix.log" 2>&1 || { tail -n 40 "$prefix.log" >&2; say "building Bullet FAILED (log $prefix.log)"; exit 1; }
rm -rf "$work"
echo "$key" > "$prefix/built"
say "built"
echo "$prefix"
