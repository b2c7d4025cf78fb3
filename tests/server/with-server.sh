#!/usr/bin/env bash
# Runs a test program with the throwaway server's parameters in its environment.
set -euo pipefail
envfile=${1:?server.env}; shift
[ -f "$envfile" ] || { echo "no test server: $envfile is missing" >&2; exit 1; }
set -a; . "$envfile"; set +a
exec "$@"
