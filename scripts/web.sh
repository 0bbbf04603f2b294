#!/usr/bin/env bash
# The browser build (WebAssembly + WebGL2) with Debian's emscripten:
#   scripts/web.sh              the libraries (once), then the game into build-web/
#   scripts/web.sh --deps-only  only the libraries
# The libraries the game links (SDL2, Bullet, libogg, libvorbis, OpenSSL's libcrypto, stb) are
# built from Debian's own source packages of the versions the native build links, once, into a
# cache outside the clone: ${KELVO_WEB_CACHE:-~/.cache/kelvo-web}/<package>-<version>-<key>,
# the key hashing the compiler's version, the flags and the recipe. emscripten's own "ports"
# would download them from the internet instead. The header-only ones (nlohmann/json, glm) are
# copied from their Debian packages. KELVO_JOBS=N limits the parallelism; KELVO_WEB_BUILD=DIR
# builds elsewhere than build-web/.
set -euo pipefail
root="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
jobs="${KELVO_JOBS:-$(nproc)}"
out="${KELVO_WEB_BUILD:-$root/build-web}"
cache="${KELVO_WEB_CACHE:-${XDG_CACHE_HOME:-$HOME/.cache}/kelvo-web}"
started=$(date +%s)
say() { echo "web: $* ($(( $(date +%s) - started )) s)"; }
deps_only=0
for arg in "$@"; do
  case "$arg" in
    --deps-only) deps_only=1 ;;
    *) echo "usage: scripts/web.sh [--deps-only]" >&2; exit 2 ;;
  esac
done

"$root/scripts/setup.sh" > /dev/null
# emcc needs acorn from Debian's node modules when the node on the path is another build.
export NODE_PATH="/usr/share/nodejs${NODE_PATH:+:$NODE_PATH}"
emcc_version="$(emcc -dumpversion)"
# Release flags of every library; wasm has no fused multiply-add, so the floats match x86-64's.
dep_flags="-O2 -ffp-contract=off"
recipe=1  # bumped when a recipe below changes what it builds
mkdir -p "$cache"
source "$root/scripts/debian-source.sh"
# One builder at a time: several clones (and their CI runs) share the cache.
exec 8>"$cache/.lock"
flock 8

# The native architecture's package: with another architecture's copy installed beside it
# (scripts/arm64.sh) a bare name answers for both.
native_arch="$(dpkg --print-architecture)"
version_of() { dpkg-query -W -f='${source:Version}' "$1:$native_arch" 2>/dev/null || dpkg-query -W -f='${source:Version}' "$1"; }
source_of() { dpkg-query -W -f='${source:Package}' "$1:$native_arch" 2>/dev/null || dpkg-query -W -f='${source:Package}' "$1"; }
# dep NAME DEV_PACKAGE: sets prefix (the cache folder), returns 0 when it must be built.
dep() {
  local name="$1" dev="$2"
  src_name="$(source_of "$dev")"
  src_version="$(version_of "$dev")"
  local key
  key="$(printf '%s\n' "$src_name" "$src_version" "emcc $emcc_version" "$dep_flags" "recipe $recipe" | sha256sum | cut -c1-12)"
  prefix="$cache/$name-${src_version//[^A-Za-z0-9.+]/_}-$key"
  [ ! -f "$prefix/built" ]
}
# fetched TREE [--or-newer]: Debian's source of the current dep in TREE.
fetched() {
  say "building $src_name $src_version for the browser from Debian's source package"
  debian_source "$cache/work" "$src_name" "$src_version" "$1" "${2:-}"
}
# The cache folder's "built" names the source it was built from.
finish() { echo "$src_name $(cat "$cache/work/$src_name.version" 2>/dev/null || echo "$src_version")" > "$prefix/built"; rm -rf "$cache/work/tree-$1" "$cache/work/build-$1"; }
built_log() { echo "$cache/work/$1.log"; }
# hand_archive NAME CFLAGS_DIR DESCRIPTION: the objects in work/build-NAME as lib/libNAME.a of the
# current dep, with its pkg-config file (for the libraries built here without their own build).
hand_archive() {
  emar rcs "$prefix/lib/lib$1.a" "$cache/work/build-$1"/*.o
  printf 'prefix=%s\nName: %s\nDescription: %s\nVersion: %s\nLibs: -L${prefix}/lib -l%s\nCflags: -I${prefix}/%s\n' \
    "$prefix" "$1" "$3" "${src_version%%-*}" "$1" "$2" > "$prefix/lib/pkgconfig/$1.pc"
}
fail() { tail -n 40 "$(built_log "$1")" >&2; echo "web: building $1 FAILED (log $(built_log "$1"))" >&2; exit 1; }
mkdir -p "$cache/work"

# ---- SDL2: video, events, touch on the canvas; no threads ----
if dep sdl2 libsdl2-dev; then
  tree="$cache/work/tree-sdl2"; fetched "$tree"
  (emcmake cmake -S "$tree" -B "$cache/work/build-sdl2" -DCMAKE_BUILD_TYPE=Release -DCMAKE_C_FLAGS="$dep_flags" \
     -DCMAKE_INSTALL_PREFIX="$prefix" -DSDL_SHARED=OFF -DSDL_STATIC=ON -DSDL_TEST=OFF -DSDL_PTHREADS=OFF \
   && cmake --build "$cache/work/build-sdl2" -j"$jobs" && cmake --install "$cache/work/build-sdl2") \
    > "$(built_log sdl2)" 2>&1 || fail sdl2
  finish sdl2
fi
sdl2="$prefix"

# ---- Bullet: the physics, single precision as in Debian's build ----
if dep bullet libbullet-dev; then
  tree="$cache/work/tree-bullet"; fetched "$tree"
  (emcmake cmake -S "$tree" -B "$cache/work/build-bullet" -DCMAKE_BUILD_TYPE=Release \
     -DCMAKE_C_FLAGS="$dep_flags" -DCMAKE_CXX_FLAGS="$dep_flags" -DCMAKE_INSTALL_PREFIX="$prefix" \
     -DUSE_DOUBLE_PRECISION=off -DBUILD_SHARED_LIBS=off -DBUILD_EXTRAS=off -DBUILD_BULLET2_DEMOS=off \
     -DBUILD_OPENGL3_DEMOS=off -DBUILD_CPU_DEMOS=off -DBUILD_UNIT_TESTS=off -DBUILD_BULLET_ROBOTICS_GUI_EXTRA=OFF \
     -DBUILD_BULLET_ROBOTICS_EXTRA=OFF -DBUILD_OBJ2SDF_EXTRA=OFF -DINSTALL_LIBS=on -DINSTALL_EXTRA_LIBS=off \
   && cmake --build "$cache/work/build-bullet" -j"$jobs" && cmake --install "$cache/work/build-bullet") \
    > "$(built_log bullet)" 2>&1 || fail bullet
  finish bullet
fi
bullet="$prefix"

# ---- libogg: its CMake cannot size the integer types under emcc; its two C files by hand ----
if dep ogg libogg-dev; then
  tree="$cache/work/tree-ogg"; fetched "$tree"
  (
    set -e
    mkdir -p "$prefix/include/ogg" "$prefix/lib/pkgconfig" "$cache/work/build-ogg"
    cat > "$prefix/include/ogg/config_types.h" <<'H'
#ifndef __CONFIG_TYPES_H__
#define __CONFIG_TYPES_H__
#include <stdint.h>
typedef int16_t ogg_int16_t;
typedef uint16_t ogg_uint16_t;
typedef int32_t ogg_int32_t;
typedef uint32_t ogg_uint32_t;
typedef int64_t ogg_int64_t;
typedef uint64_t ogg_uint64_t;
#endif
H
    cp "$tree"/include/ogg/ogg.h "$tree"/include/ogg/os_types.h "$prefix/include/ogg/"
    for c in framing bitwise; do
      emcc $dep_flags -I"$prefix/include" -c "$tree/src/$c.c" -o "$cache/work/build-ogg/$c.o"
    done
    hand_archive ogg include "Ogg bitstream"
  ) > "$(built_log ogg)" 2>&1 || fail ogg
  finish ogg
fi
ogg="$prefix"

# ---- libvorbis: the game's Ogg Vorbis clips (vorbisfile) ----
if dep vorbis libvorbis-dev; then
  tree="$cache/work/tree-vorbis"; fetched "$tree"
  (emcmake cmake -S "$tree" -B "$cache/work/build-vorbis" -DCMAKE_BUILD_TYPE=Release -DCMAKE_C_FLAGS="$dep_flags" \
     -DCMAKE_INSTALL_PREFIX="$prefix" -DBUILD_SHARED_LIBS=OFF -DOGG_INCLUDE_DIR="$ogg/include" \
     -DOGG_LIBRARY="$ogg/lib/libogg.a" -DCMAKE_FIND_ROOT_PATH="$ogg" \
   && cmake --build "$cache/work/build-vorbis" -j"$jobs" \
   && cmake --install "$cache/work/build-vorbis") > "$(built_log vorbis)" 2>&1 || fail vorbis
  finish vorbis
fi
vorbis="$prefix"

# ---- OpenSSL: libcrypto for the save cipher (no assembly, threads, shared objects) ----
# Debian's archive keeps only the newest security update's source: a newer 3.0 will do.
if dep openssl libssl-dev; then
  tree="$cache/work/tree-openssl"; fetched "$tree" --or-newer
  (
    set -e
    cd "$tree"
    CC=emcc AR=emar RANLIB=emranlib CFLAGS="$dep_flags" ./Configure linux-generic32 no-asm no-threads no-shared \
      no-dso no-engine no-afalgeng no-tests no-ui-console --prefix="$prefix" --libdir=lib
    make -j"$jobs" build_libs
    mkdir -p "$prefix/lib" "$prefix/include"
    cp libcrypto.a libssl.a "$prefix/lib/"
    cp -r include/openssl "$prefix/include/"
  ) > "$(built_log openssl)" 2>&1 || fail openssl
  finish openssl
fi
openssl="$prefix"

# ---- stb: Debian ships it compiled for the host only; the implementations from its headers ----
if dep stb libstb-dev; then
  tree="$cache/work/tree-stb"; fetched "$tree"
  (
    set -e
    mkdir -p "$prefix/include/stb" "$prefix/lib/pkgconfig" "$cache/work/build-stb"
    cp "$tree"/stb_image.h "$tree"/stb_image_write.h "$tree"/stb_truetype.h "$tree"/stb_rect_pack.h "$prefix/include/stb/"
    for h in image image_write truetype rect_pack; do
      U="$(echo "$h" | tr a-z A-Z)"
      printf '#define STB_%s_IMPLEMENTATION\n#include "stb_%s.h"\n' "$U" "$h" > "$cache/work/build-stb/$h.c"
      emcc $dep_flags -I"$prefix/include/stb" -c "$cache/work/build-stb/$h.c" -o "$cache/work/build-stb/$h.o"
    done
    hand_archive stb include/stb "stb single-file libraries"
  ) > "$(built_log stb)" 2>&1 || fail stb
  finish stb
fi
stb="$prefix"

# ---- header-only: nlohmann/json, glm, copied from the installed Debian packages ----
if dep headers nlohmann-json3-dev; then
  (
    set -e
    mkdir -p "$prefix/include" "$prefix/lib/cmake/nlohmann_json"
    cp -r /usr/include/nlohmann /usr/include/glm "$prefix/include/"
    cat > "$prefix/lib/cmake/nlohmann_json/nlohmann_jsonConfig.cmake" <<'CM'
if(NOT TARGET nlohmann_json::nlohmann_json)
  add_library(nlohmann_json::nlohmann_json INTERFACE IMPORTED)
endif()
CM
  ) || { echo "web: copying the header-only libraries FAILED" >&2; exit 1; }
  echo "nlohmann-json3 $src_version glm $(version_of libglm-dev)" > "$prefix/built"
fi
headers="$prefix"
rm -rf "$cache/work"

# What the game's CMake finds: pkg-config files for the libraries, OpenAL from emscripten itself.
pc="$out/pkgconfig"
mkdir -p "$pc"
for f in "$sdl2"/lib/pkgconfig/sdl2.pc "$bullet"/lib/pkgconfig/bullet.pc "$ogg"/lib/pkgconfig/ogg.pc \
         "$vorbis"/lib/pkgconfig/vorbis*.pc "$stb"/lib/pkgconfig/stb.pc; do
  cp "$f" "$pc/"
done
# Static libraries: what vorbis needs privately, the program must link too.
sed -i 's/^Requires.private:/Requires:/' "$pc"/vorbis*.pc
printf 'Name: openal\nDescription: emscripten OpenAL on Web Audio\nVersion: 1.1\nLibs: -lopenal\nCflags:\n' > "$pc/openal.pc"
cat > "$out/deps.cmake" <<CM
# Written by scripts/web.sh: where the browser build's libraries are.
set(KELVO_WEB_PKG_CONFIG "$pc")
set(KELVO_WEB_PREFIXES "$sdl2;$bullet;$ogg;$vorbis;$openssl;$stb;$headers")
set(OPENSSL_ROOT_DIR "$openssl")
set(KELVO_WEB_HEADERS "$headers/include")
CM
say "libraries ready in $cache"
flock -u 8
[ "$deps_only" = 0 ] || exit 0

# ---- the game ----
# -U: look the libraries up again, so a cache from before finds the ones above.
export KELVO_WEB_DEPS="$out/deps.cmake"
say "configuring the game into $out"
cmake -S "$root" -B "$out" -DCMAKE_TOOLCHAIN_FILE="$root/cmake/toolchains/emscripten.cmake" \
  -U 'pkgcfg_lib_*' -U '__pkg_config_checked_*' -DKELVO_WEB_DEPS="$out/deps.cmake" -DCMAKE_BUILD_TYPE=Release -DKELVO_TESTS=OFF -DKELVO_BENCH=OFF \
  > "$out/configure.log" 2>&1 || { cat "$out/configure.log" >&2; echo "web: configure FAILED" >&2; exit 1; }
cmake --build "$out" -j"$jobs" --target kelvo-rally kelvo-rally-later > "$out/build.log" 2>&1 \
  || { grep -v '^\[' "$out/build.log" | tail -n 120 >&2; echo "web: build FAILED (log $out/build.log)" >&2; exit 1; }
page="$out/page"
for f in kelvo-rally.js kelvo-rally.wasm kelvo-rally.data kelvo-later.js kelvo-later.data kelvo-cjk.js kelvo-cjk.data index.html kelvo-page.js kelvo-limiter.js; do
  [ -s "$page/$f" ] || { echo "web: $page/$f is missing" >&2; exit 1; }
done
# What a first load transfers, compressed as a web server would send it (the second package after).
total=0
for f in kelvo-rally.js kelvo-rally.wasm kelvo-rally.data index.html kelvo-page.js kelvo-limiter.js kelvo-later.js kelvo-later.data kelvo-cjk.js kelvo-cjk.data; do
  gzip -9 -k -f "$page/$f"
  case "$f" in kelvo-later.* | kelvo-cjk.*) ;; *) total=$((total + $(stat -c %s "$page/$f.gz"))) ;; esac
done
say "page in $page: $(du -h "$page/kelvo-rally.wasm" | cut -f1) wasm, $(du -h "$page/kelvo-rally.data" | cut -f1) data; first load $((total / 1024)) KiB compressed"
