#!/usr/bin/env bash
# Regenerates every clip under assets/audio/: synthesizes them with kelvo-soundgen, renders
# the two voice lines with espeak-ng, and encodes all of them to Ogg Vorbis with oggenc.
#   tools/soundgen/regenerate.sh [BUILD_DIR]     (default BUILD_DIR: build-soundgen in the repo)
# The output is byte-identical from run to run for a given version of the tools.
set -euo pipefail
here="$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)"
root="$(cd "$here/../.." && pwd)"
build_dir="${1:-$root/build-soundgen}"
out="$root/assets/audio"

mapfile -t wanted < <(sed -e 's/#.*//' -e 's/[[:space:]]//g' "$here/packages.txt" | grep -v '^$')
missing=()
for pkg in "${wanted[@]}"; do
  dpkg-query -W -f='${Status}' "$pkg" 2>/dev/null | grep -q 'install ok installed' || missing+=("$pkg")
done
if [ ${#missing[@]} -gt 0 ]; then
  sudo_cmd=()
  [ "$(id -u)" -eq 0 ] || sudo_cmd=(sudo)
  echo "regenerate: installing ${missing[*]}"
  DEBIAN_FRONTEND=noninteractive "${sudo_cmd[@]}" apt-get install -y -qq --no-install-recommends "${missing[@]}"
fi

echo "regenerate: building kelvo-soundgen in $build_dir"
cmake -S "$root" -B "$build_dir" -DKELVO_TESTS=OFF -DKELVO_BENCH=OFF > /dev/null
cmake --build "$build_dir" -j"$(nproc)" --target kelvo-soundgen > /dev/null

work="$(mktemp -d)"
trap 'rm -rf "$work"' EXIT
"$build_dir/tools/soundgen/kelvo-soundgen" "$work"

# Voice lines: a slow, low announcer voice, warmed and given a little room (sox -D: no
# dither, whose noise would differ on every run).
voice() {
  local name="$1" text="$2"
  espeak-ng -v en-us+m3 -s 135 -p 38 -a 180 -w "$work/$name.raw.wav" "$text"
  sox -D "$work/$name.raw.wav" -r 44100 "$work/$name.wav" gain -8 highpass 90 bass +3 treble +2 \
    reverb 18 50 60 100 0 0 norm -1 fade t 0.005 0 0.05
}
voice welcome "Welcome!"
voice welldone "Well done!"

mkdir -p "$out"
for wav in "$work"/*.wav; do
  name="$(basename "$wav" .wav)"
  case "$name" in
    *.raw) continue ;;
    music_*) quality=1 ;;  # long stereo tracks: keep them small
    *) quality=4 ;;
  esac
  # A serial number fixed per clip keeps a regeneration byte-identical (oggenc picks a random one).
  serial="$(printf '%s' "$name" | cksum | cut -d' ' -f1)"
  oggenc -Q -q "$quality" -s "$serial" --resample 44100 -o "$out/$name.ogg" "$wav"
  echo "regenerate: $out/$name.ogg ($(stat -c %s "$out/$name.ogg") bytes)"
done
du -ch "$out"/*.ogg | tail -n 1
