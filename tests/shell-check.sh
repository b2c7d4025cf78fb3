#!/usr/bin/env bash
# Runs the shell against the test server of TK_TEST_* (the password through
# TKSHELL_PASSWORD, never the command line) and checks what it prints.
set -uo pipefail
shell=${1:?tkshell}
export TKSHELL_PASSWORD="$TK_TEST_PASSWORD"
args=(--socket "$TK_TEST_SOCKET" --user "$TK_TEST_USER" --database "$TK_TEST_DATABASE")
fail() { echo "FAIL: $*" >&2; exit 1; }

out=$("$shell" "${args[@]}" --param 41 --param "O'Brien" 'SELECT ? + 1 AS answer, ? AS name' 2>&1) || fail "statement: $out"
grep -q '^answer | name' <<<"$out" || fail "no header: $out"
grep -q '^ *42 | O.Brien' <<<"$out" || fail "no row: $out"
grep -q '^(1 row)$' <<<"$out" || fail "no row count: $out"

# Text beyond ASCII comes back as it went, a character outside the BMP too.
out=$("$shell" "${args[@]}" --param 'é€😀' 'SELECT ? AS t' 2>&1) || fail "wide text: $out"
grep -q '^é€😀 *$' <<<"$out" || fail "wide text not printed as UTF-8: $out"

out=$(printf 'CREATE TEMPORARY TABLE t (a INT)\nbegin\nINSERT INTO t VALUES (1)\nrollback\nSELECT COUNT(*) AS n FROM t\n' |
      "$shell" "${args[@]}" 2>&1) || fail "script: $out"
grep -q '^ *0$' <<<"$out" || fail "rollback not seen: $out"

out=$("$shell" "${args[@]}" 'SELECT * FROM tk_shell_no_such_table' 2>&1) && fail "a failing statement exited 0"
grep -q '^ERROR: .*1146' <<<"$out" || fail "no error text: $out"
grep -q "$TK_TEST_PASSWORD" <<<"$out" && fail "the password was shown"

"$shell" --password x >/dev/null 2>&1 && fail "a password on the command line was accepted"
echo ok
