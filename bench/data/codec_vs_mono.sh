#!/usr/bin/env bash
# The run codec against the platform's BinaryFormatter (Mono) on the same 1,200-sample stream,
# both in process with the runtime's start-up left out:
#   bash bench/data/codec_vs_mono.sh [BUILD_DIR]     (default build-release; Release wanted)
# Installs mono-runtime and mono-mcs when missing. Prints the CPU time per round trip of
# each and the ratios.
set -euo pipefail
root="$(cd "$(dirname "${BASH_SOURCE[0]}")/../.." && pwd)"
build="${1:-$root/build-release}"
bench="$build/bench/data/data_bench"
[ -x "$bench" ] || { echo "codec_vs_mono: no $bench; build it first (cmake -DCMAKE_BUILD_TYPE=Release)" >&2; exit 1; }
if ! command -v mcs >/dev/null || ! command -v mono >/dev/null; then
  sudo_cmd=()
  [ "$(id -u)" -eq 0 ] || sudo_cmd=(sudo)
  DEBIAN_FRONTEND=noninteractive "${sudo_cmd[@]}" apt-get install -y -qq mono-runtime mono-mcs >/dev/null
fi
work="$(mktemp -d)"
trap 'rm -rf "$work"' EXIT
# The assembly's name is the library name the stream carries.
mcs -nologo -optimize+ -main:RunCodecBench -out:"$work/Assembly-CSharp.exe" \
  "$root/tests/data/peer/Peer.cs" "$root/bench/data/mono/RunCodecBench.cs"
mono_json="$(mono "$work/Assembly-CSharp.exe" "$work/run1200.bin" 2000)"
ours_json="$(KELVO_PEER_RUN="$work/run1200.bin" "$bench" --benchmark_filter='PeerRun' --benchmark_repetitions=5 \
  --benchmark_report_aggregates_only=true --benchmark_format=json)"
python3 - "$mono_json" "$ours_json" <<'PY'
import json, sys
mono = json.loads(sys.argv[1])
ours = {b["name"]: b for b in json.loads(sys.argv[2])["benchmarks"] if b["name"].endswith("_median")}
def us(name): return ours[name + "_median"]["cpu_time"] / 1000.0  # ns -> us
rt, w, r = us("BM_RoundTripPeerRun"), us("BM_WritePeerRun"), us("BM_ReadPeerRun")
rtg = us("BM_RoundTripPeerRunGeneral")
m_rt, m_w, m_r = mono["roundTripMs"] * 1000, mono["writeMs"] * 1000, mono["readMs"] * 1000
print(f"BinaryFormatter (Mono): round trip {m_rt:.1f} us (write {m_w:.1f}, read {m_r:.1f})")
print(f"general codec:          round trip {rtg:.1f} us  -> {m_rt / rtg:.1f}x Mono")
print(f"direct codec:           round trip {rt:.1f} us (write {w:.1f}, read {r:.1f}) -> {m_rt / rt:.1f}x Mono "
      f"(write {m_w / w:.1f}x, read {m_r / r:.1f}x), {rtg / rt:.1f}x the general codec")
PY
