#!/usr/bin/env bash
# Runs the shell's demo against the test server of TK_TEST_* (the password
# through TKSHELL_PASSWORD) and checks that it succeeds and shows what the
# driver really did: the SQL functions' rows and transactions, and the
# record functions' records, counts, reads, writes and the refused record.
set -uo pipefail
shell=${1:?tkshell}
export TKSHELL_PASSWORD="$TK_TEST_PASSWORD"
fail() { echo "FAIL: $*" >&2; printf '%s\n' "$out" >&2; exit 1; }

out=$("$shell" --socket "$TK_TEST_SOCKET" --user "$TK_TEST_USER" --database "$TK_TEST_DATABASE" --demo 2>&1)
status=$?
[ $status -eq 0 ] || fail "the demo exited with $status"
expect() { grep -qx -- "$1" <<<"$out" || fail "no line '$1'"; }

# The SQL functions.
expect ' *4 *'
grep -q '^ERROR: statement failed: .*1146' <<<"$out" || fail "the refused statement's error is missing"

# The record functions, step by step, in order.
records=$(sed -n '/^== Record functions/,$p' <<<"$out")
[ -n "$records" ] || fail "no record functions section"
steps=$(grep -c '^== ' <<<"$records")
[ "$steps" -ge 8 ] || fail "only $steps record steps"
expect 'interface version 11'
for line in 'AddRecord 1 | Pear | 2.5' 'AddRecord 5 | Quince | 6'; do expect "> $line"; done
expect '5 records'
expect '5 | Quince jelly | 5.5'
expect 'deleted'
expect '4 records'
expect ' 4 | Fig   |   3.5'
grep -q '^refused: .*1062' <<<"$out" || fail "the duplicate record was not refused through the error view"
grep -q '^ERROR: .*failed' <<<"$records" && fail "a record step failed"
expect 'Done.'
grep -qF -- "$TK_TEST_PASSWORD" <<<"$out" && fail "the password was shown"
echo ok
