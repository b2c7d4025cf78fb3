#!/usr/bin/env bash
# The throwaway server with TLS: "start STATE" makes a test CA and a server
# certificate for localhost and 127.0.0.1 with openssl, then starts the
# server of mariadb-fixture.sh with them; STATE/server.env also names the CA
# file (TK_TEST_SSL_CA) and a second CA that signed nothing
# (TK_TEST_SSL_OTHER_CA). "stop STATE" stops the server and removes the
# certificates.
set -euo pipefail

cmd=${1:?start|stop}
state=${2:?state directory}
here=$(cd "$(dirname "$0")" && pwd)
certs="$state/certs"

make_ca() {  # name
  openssl req -x509 -newkey rsa:2048 -nodes -days 2 -subj "/CN=tk test $1" \
    -keyout "$certs/$1-key.pem" -out "$certs/$1.pem" 2>/dev/null
}

case "$cmd" in
start)
  mkdir -p "$state"
  rm -rf "$certs"
  mkdir -p "$certs"
  make_ca ca
  make_ca other-ca
  openssl req -newkey rsa:2048 -nodes -subj "/CN=localhost" \
    -keyout "$certs/server-key.pem" -out "$certs/server.csr" 2>/dev/null
  printf 'subjectAltName=DNS:localhost,IP:127.0.0.1\n' >"$certs/server.ext"
  openssl x509 -req -in "$certs/server.csr" -CA "$certs/ca.pem" -CAkey "$certs/ca-key.pem" \
    -CAcreateserial -days 2 -extfile "$certs/server.ext" -out "$certs/server.pem" 2>/dev/null
  TK_TEST_SERVER_ARGS="--ssl-ca=$certs/ca.pem --ssl-cert=$certs/server.pem --ssl-key=$certs/server-key.pem" \
    bash "$here/mariadb-fixture.sh" start "$state"
  cat >>"$state/server.env" <<ENV
TK_TEST_SSL_CA=$certs/ca.pem
TK_TEST_SSL_OTHER_CA=$certs/other-ca.pem
ENV
  ;;
stop)
  bash "$here/mariadb-fixture.sh" stop "$state"
  rm -rf "$certs"
  ;;
*)
  echo "usage: $0 start|stop DIR" >&2; exit 2 ;;
esac
