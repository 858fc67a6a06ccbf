#!/usr/bin/env bash
# SPDX-License-Identifier: MIT
# Makes a throw-away certificate authority and server certificates for the
# tests' HTTPS servers on 127.0.0.1, into the folder given. Made anew for each
# build tree; never committed, never trusted by anything but the tests.
#   ca.pem                 the test CA (what the tests' builds trust)
#   server.pem/.key        127.0.0.1 and localhost, signed by the test CA
#   otherhost.pem/.key     signed by the test CA for another host name only
#   untrusted.pem/.key     127.0.0.1, self-signed: no one trusts it
set -euo pipefail
out=$1
mkdir -p "$out"
cd "$out"
[ -s ca.pem ] && [ -s server.pem ] && [ -s otherhost.pem ] && [ -s untrusted.pem ] && exit 0

days=3650
openssl req -x509 -newkey rsa:2048 -nodes -keyout ca.key -out ca.pem -days $days \
  -subj "/CN=Swellguard Test CA" -addext "basicConstraints=critical,CA:TRUE" \
  -addext "keyUsage=critical,keyCertSign,cRLSign" 2>/dev/null

sign() { # name subject-alt-names
  openssl req -newkey rsa:2048 -nodes -keyout "$1.key" -out "$1.csr" -subj "/CN=$1" 2>/dev/null
  printf 'subjectAltName=%s\nextendedKeyUsage=serverAuth\n' "$2" > "$1.ext"
  openssl x509 -req -in "$1.csr" -CA ca.pem -CAkey ca.key -CAcreateserial -out "$1.pem" \
    -days $days -extfile "$1.ext" 2>/dev/null
  rm -f "$1.csr" "$1.ext"
}
sign server "IP:127.0.0.1,DNS:localhost"
sign otherhost "DNS:other-host.invalid"
openssl req -x509 -newkey rsa:2048 -nodes -keyout untrusted.key -out untrusted.pem -days $days \
  -subj "/CN=127.0.0.1" -addext "subjectAltName=IP:127.0.0.1" 2>/dev/null
