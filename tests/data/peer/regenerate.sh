#!/usr/bin/env bash
# Rebuilds the reference fixtures with the platform's own serializer and cipher (Mono).
# Not part of the default test run: it installs Mono itself when it is missing.
#   tests/data/peer/regenerate.sh          rewrite fixtures/ from Peer.cs
#   tests/data/peer/regenerate.sh --check  also let the peer read every fixture back
set -euo pipefail
here="$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)"
if ! command -v mcs >/dev/null || ! command -v mono >/dev/null; then
  echo "regenerate: installing mono-complete"
  sudo_cmd=()
  [ "$(id -u)" -eq 0 ] || sudo_cmd=(sudo)
  export DEBIAN_FRONTEND=noninteractive
  "${sudo_cmd[@]}" apt-get update -qq
  "${sudo_cmd[@]}" apt-get install -y -qq mono-complete
fi
work="$(mktemp -d)"
trap 'rm -rf "$work"' EXIT
# The assembly name is the library name the streams carry.
mcs -nologo -out:"$work/Assembly-CSharp.exe" "$here/Peer.cs"
rm -rf "$here/fixtures"
mono "$work/Assembly-CSharp.exe" write "$here/fixtures"
if [ "${1:-}" = "--check" ]; then
  mono "$work/Assembly-CSharp.exe" read "$here"/fixtures/*.bin "$here"/fixtures/saves/*.dat
fi
echo "regenerate: wrote $(find "$here/fixtures" -type f | wc -l) fixtures"
