#!/usr/bin/env bash
# Creates a local certificate authority and a server certificate for a kelvo-service on
# this machine: service/scripts/make-local-cert.sh DIR
#   DIR/ca.pem          the CA certificate the game trusts (its "CA file" setting)
#   DIR/ca.key          the CA key (kept only in DIR, mode 600)
#   DIR/server.pem      server certificate for localhost, 127.0.0.1 and ::1 (--tls-cert)
#   DIR/server.key      its key (--tls-key)
# Idempotent: existing files that are still valid for 30 days are kept as they are.
set -euo pipefail
dir="${1:?usage: make-local-cert.sh DIR}"
mkdir -p "$dir"
umask 077
cd "$dir"
valid() { [ -s "$1" ] && openssl x509 -in "$1" -noout -checkend $((30 * 86400)) >/dev/null 2>&1; }

if ! valid ca.pem || [ ! -s ca.key ]; then
  openssl req -x509 -newkey ec -pkeyopt ec_paramgen_curve:prime256v1 -nodes -days 3650 \
    -subj "/CN=Kelvo Rally local CA" -keyout ca.key -out ca.pem \
    -addext "basicConstraints=critical,CA:TRUE" -addext "keyUsage=critical,keyCertSign,cRLSign" 2>/dev/null
  rm -f server.pem  # a new CA needs a new server certificate
fi
if ! valid server.pem || [ ! -s server.key ] || ! openssl verify -CAfile ca.pem server.pem >/dev/null 2>&1; then
  openssl req -newkey ec -pkeyopt ec_paramgen_curve:prime256v1 -nodes -subj "/CN=localhost" \
    -keyout server.key -out server.csr 2>/dev/null
  printf '%s\n' "subjectAltName=DNS:localhost,IP:127.0.0.1,IP:::1" "basicConstraints=CA:FALSE" \
    "keyUsage=critical,digitalSignature" "extendedKeyUsage=serverAuth" > server.ext
  openssl x509 -req -in server.csr -CA ca.pem -CAkey ca.key -CAcreateserial -days 825 \
    -extfile server.ext -out server.pem 2>/dev/null
  rm -f server.csr server.ext
fi
chmod 644 ca.pem server.pem
echo "$dir/server.pem"
