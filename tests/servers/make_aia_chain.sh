#!/usr/bin/env bash
# Makes a certificate chain whose server certificate names, as the place to
# fetch its issuer from (and its revocation list), a port of this machine that
# never answers: what a chain engine that fetches sees behind a firewall that
# drops Windows Update.
#
#   make_aia_chain.sh OUTDIR PORT
#
# OUTDIR receives (PEM): root.pem, intermediate.pem, server.pem / server.key
# (for localhost and 127.0.0.1, issued by the intermediate, which the server
# does not send), and bundle.pem (root and intermediate: what a bundle that
# knows the chain holds).
set -euo pipefail
out=${1:?usage: make_aia_chain.sh OUTDIR PORT}
port=${2:?}
mkdir -p "$out"
cd "$out"
exec 3>&2 2>openssl.log
trap 'exec 2>&3; echo "make_aia_chain: failed, see $out/openssl.log" >&2' ERR

key() { openssl genpkey -algorithm EC -pkeyopt ec_paramgen_curve:P-256 -out "$1"; }
key root.key
openssl req -x509 -new -key root.key -sha256 -days 30 -subj "/CN=Quillpost Fetching Root" \
  -addext basicConstraints=critical,CA:TRUE -addext keyUsage=critical,keyCertSign,cRLSign -out root.pem
key intermediate.key
openssl req -new -key intermediate.key -subj "/CN=Quillpost Fetching Intermediate" -out intermediate.csr
printf 'basicConstraints=critical,CA:TRUE\nkeyUsage=critical,keyCertSign,cRLSign\n' > intermediate.ext
openssl x509 -req -in intermediate.csr -CA root.pem -CAkey root.key -CAcreateserial -days 30 -sha256 \
  -extfile intermediate.ext -out intermediate.pem
key server.key
openssl req -new -key server.key -subj "/CN=server" -out server.csr
printf '%s\n' 'basicConstraints=CA:FALSE' 'keyUsage=digitalSignature,keyEncipherment' 'extendedKeyUsage=serverAuth' \
  'subjectAltName=DNS:localhost,IP:127.0.0.1' \
  "authorityInfoAccess=caIssuers;URI:http://127.0.0.1:$port/intermediate.crt" \
  "crlDistributionPoints=URI:http://127.0.0.1:$port/intermediate.crl" > server.ext
openssl x509 -req -in server.csr -CA intermediate.pem -CAkey intermediate.key -CAcreateserial -days 30 -sha256 \
  -extfile server.ext -out server.pem
cat root.pem intermediate.pem > bundle.pem
