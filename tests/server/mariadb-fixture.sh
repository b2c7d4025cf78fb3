#!/usr/bin/env bash
# Throwaway MariaDB server for the tests: a fresh data directory, a unix socket
# and a free loopback port. "start STATE" creates and starts it and writes the
# connection parameters to STATE/server.env; "stop STATE" stops it by its own
# pid and removes its data; "restart STATE" starts the server of STATE again
# on its data, socket and port after it was stopped or killed (the fault tests
# kill it). The data lives under /tmp so that the socket path stays short
# whatever the build folder is.
set -euo pipefail

cmd=${1:?start|stop}
state=${2:?state directory}
user=tktest
password=${TK_TEST_PASSWORD:-tk-test-pw}
database=tktest

find_port() {
  if command -v python3 >/dev/null 2>&1; then
    python3 -c 'import socket; s=socket.socket(); s.bind(("127.0.0.1",0)); print(s.getsockname()[1]); s.close()'
  else
    echo $((20000 + RANDOM % 30000))
  fi
}

stop_server() {
  [ -f "$state/server.env" ] || return 0
  dir=$(sed -n 's/^TK_TEST_SERVER_DIR=//p' "$state/server.env")
  [ -n "$dir" ] || return 0
  end_server
  rm -rf "$dir"
  rm -f "$state/server.env"
}

# Starts mariadbd on the data of $dir, the socket $sock and the port $1, and
# waits until it answers; fails when it dies first or does not answer.
# A server started without TLS options is started with TLS off, so that the
# tests that refuse plaintext meet a server without TLS whatever the server
# version would set up on its own.
launch() {
  mariadbd --no-defaults --datadir="$dir/data" --user="$me" --socket="$sock" \
    --port="$1" --bind-address=127.0.0.1 --pid-file="$dir/mariadbd.pid" \
    --tmpdir="$dir/tmp" --log-error="$dir/error.log" --skip-name-resolve \
    --innodb-buffer-pool-size=64M --innodb-log-file-size=16M \
    ${TK_TEST_SERVER_ARGS:---skip-ssl} </dev/null >/dev/null 2>&1 &
  echo $! >"$dir/mariadbd.pid"
  for _ in $(seq 1 600); do
    if mariadb --no-defaults --socket="$sock" -uroot -e 'SELECT 1' >/dev/null 2>&1; then return 0; fi
    kill -0 "$(cat "$dir/mariadbd.pid")" 2>/dev/null || return 1
    sleep 0.1
  done
  return 1
}

# Stops the server of $dir/mariadbd.pid: TERM, then KILL after ten seconds.
end_server() {
  [ -f "$dir/mariadbd.pid" ] || return 0
  pid=$(cat "$dir/mariadbd.pid")
  if kill "$pid" 2>/dev/null; then
    for _ in $(seq 1 100); do kill -0 "$pid" 2>/dev/null || break; sleep 0.1; done
    kill -9 "$pid" 2>/dev/null || true
  fi
}

me=$(id -un)

case "$cmd" in
restart)
  [ -f "$state/server.env" ] || { echo "no server in $state" >&2; exit 1; }
  dir=$(sed -n 's/^TK_TEST_SERVER_DIR=//p' "$state/server.env")
  sock=$(sed -n 's/^TK_TEST_SOCKET=//p' "$state/server.env")
  port=$(sed -n 's/^TK_TEST_PORT=//p' "$state/server.env")
  end_server
  # The port and the data files of the server just ended can still be held
  # for a moment on a loaded machine: a start that fails is tried again.
  started=0
  for attempt in 1 2 3; do
    if launch "$port"; then started=1; break; fi
    end_server
    echo "server restart attempt $attempt failed:" >&2
    tail -n 20 "$dir/error.log" >&2 || true
    sleep 1
  done
  [ "$started" -eq 1 ] || exit 1
  ;;
start)
  stop_server
  mkdir -p "$state"
  dir=$(mktemp -d /tmp/tkdb.XXXXXX)
  mkdir -p "$dir/data" "$dir/tmp"
  echo "TK_TEST_SERVER_DIR=$dir" >"$state/server.env"
  # The system tables are made with this server's own temporary folder (the
  # default, /tmp, is shared with every other server starting at the same
  # time); a failed install is tried once more on an empty data folder.
  installed=0
  for attempt in 1 2; do
    if mariadb-install-db --no-defaults --datadir="$dir/data" --user="$me" --tmpdir="$dir/tmp" \
      --auth-root-authentication-method=normal --skip-test-db >"$dir/install.log" 2>&1; then
      installed=1
      break
    fi
    echo "install attempt $attempt failed:" >&2
    cat "$dir/install.log" >&2
    rm -rf "$dir/data" && mkdir -p "$dir/data"
  done
  [ "$installed" -eq 1 ] || exit 1
  sock="$dir/mysql.sock"
  # A port found free can be taken by someone else before the server binds
  # it: a server that dies while starting is started again on another port.
  started=0
  for attempt in 1 2 3; do
    port=$(find_port)
    if launch "$port"; then started=1; break; fi
    end_server
    echo "server start attempt $attempt failed:" >&2
    tail -n 20 "$dir/error.log" >&2 || true
  done
  [ "$started" -eq 1 ] || exit 1
  mariadb --no-defaults --socket="$sock" -uroot <<SQL
CREATE DATABASE IF NOT EXISTS $database;
CREATE USER '$user'@'localhost' IDENTIFIED BY '$password';
CREATE USER '$user'@'127.0.0.1' IDENTIFIED BY '$password';
GRANT ALL PRIVILEGES ON *.* TO '$user'@'localhost' WITH GRANT OPTION;
GRANT ALL PRIVILEGES ON *.* TO '$user'@'127.0.0.1' WITH GRANT OPTION;
FLUSH PRIVILEGES;
SQL
  cat >"$state/server.env" <<ENV
TK_TEST_SOCKET=$sock
TK_TEST_HOST=127.0.0.1
TK_TEST_PORT=$port
TK_TEST_USER=$user
TK_TEST_PASSWORD=$password
TK_TEST_DATABASE=$database
TK_TEST_SERVER_DIR=$dir
ENV
  ;;
stop)
  stop_server
  ;;
*)
  echo "usage: $0 start|stop DIR" >&2; exit 2 ;;
esac
