#!/usr/bin/env bash
# Makes a private test CA and the server certificates the mail tests use.
#
#   make_test_ca.sh OUTDIR
#
# OUTDIR receives (PEM):
#   ca.pem                       the test CA (give it to the client as its trust file)
#   server.pem / server.key      signed by the CA for localhost, 127.0.0.1 and ::1
#   wronghost.pem / .key         signed by the CA for other.example only
#   expired.pem / .key           signed by the CA for localhost, 127.0.0.1, valid 2020 only
#   selfsigned.pem / .key        self-signed for localhost, 127.0.0.1
# Existing files are kept: running it again is cheap. Tests that run at once
# and share OUTDIR wait for the first one's files (a lock in OUTDIR).
set -euo pipefail
out=${1:?usage: make_test_ca.sh OUTDIR}
mkdir -p "$out"
exec 9>"$out/.lock"
flock 9
cd "$out"
[ -f selfsigned.pem ] && [ -f expired.pem ] && exit 0

exec 3>&2 2>openssl.log
trap 'exec 2>&3; echo "make_test_ca: failed, see $out/openssl.log" >&2' ERR

key() { openssl genpkey -algorithm EC -pkeyopt ec_paramgen_curve:P-256 -out "$1"; }
ext() {  # name, subjectAltName
  printf 'basicConstraints=CA:FALSE\nkeyUsage=digitalSignature,keyEncipherment\nextendedKeyUsage=serverAuth\nsubjectAltName=%s\n' "$2" > "$1.ext"
}

key ca.key
openssl req -x509 -new -key ca.key -sha256 -days 3650 -subj "/CN=Quillpost Test CA" \
  -addext basicConstraints=critical,CA:TRUE -addext keyUsage=critical,keyCertSign,cRLSign -out ca.pem

signed() {  # name, subjectAltName
  key "$1.key"
  openssl req -new -key "$1.key" -subj "/CN=$1" -out "$1.csr"
  ext "$1" "$2"
  openssl x509 -req -in "$1.csr" -CA ca.pem -CAkey ca.key -CAcreateserial -days 825 -sha256 \
    -extfile "$1.ext" -out "$1.pem"
}
signed server "DNS:localhost,IP:127.0.0.1,IP:::1"
signed wronghost "DNS:other.example"

# An expired certificate needs a chosen validity period: openssl ca takes one.
key expired.key
openssl req -new -key expired.key -subj "/CN=expired" -out expired.csr
ext expired "DNS:localhost,IP:127.0.0.1"
mkdir -p ca-db && : > ca-db/index.txt && echo 1000 > ca-db/serial
cat > ca-db/ca.cnf <<CNF
[ ca ]
default_ca = test_ca
[ test_ca ]
database = ca-db/index.txt
new_certs_dir = ca-db
serial = ca-db/serial
default_md = sha256
policy = any
unique_subject = no
[ any ]
commonName = supplied
CNF
openssl ca -batch -config ca-db/ca.cnf -cert ca.pem -keyfile ca.key -in expired.csr -out expired.pem \
  -startdate 20200101000000Z -enddate 20201231000000Z -extfile expired.ext -notext

key selfsigned.key
openssl req -x509 -new -key selfsigned.key -sha256 -days 825 -subj "/CN=localhost" \
  -addext subjectAltName=DNS:localhost,IP:127.0.0.1 -out selfsigned.pem
