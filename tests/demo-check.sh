#!/usr/bin/env bash
# Runs the shell's demo against the test server of TK_TEST_* (the password
# through TKSHELL_PASSWORD) and checks that it succeeds and shows what the
# driver really did: the SQL functions' rows and transactions, and the
# record functions' transcript line by line (records added, counted, read
# along both keys to the end, searched, modified and read again, deleted, a
# position saved and restored, the refused record's error).
set -uo pipefail
shell=${1:?tkshell}
export TKSHELL_PASSWORD="$TK_TEST_PASSWORD"
fail() { echo "FAIL: $*" >&2; printf '%s\n' "$out" >&2; exit 1; }

out=$("$shell" --socket "$TK_TEST_SOCKET" --user "$TK_TEST_USER" --database "$TK_TEST_DATABASE" --demo 2>&1)
status=$?
[ $status -eq 0 ] || fail "the demo exited with $status"
grep -qF -- "$TK_TEST_PASSWORD" <<<"$out" && fail "the password was shown"

# The SQL functions.
grep -qx ' *4 *' <<<"$out" || fail "no count after the commit"
grep -q '^ERROR: statement failed: .*1146' <<<"$out" || fail "the refused statement's error is missing"

# The record functions. The refused record's message is the server's: only
# its error number is checked.
grep -q '^refused: .*1062' <<<"$out" || fail "the duplicate record was not refused through the error view"
records=$(sed -n '/^== Record functions/,/^Done\.$/p' <<<"$out" | sed '/^refused: /,/^$/{/^$/!d}')
expected=$(cat <<'TRANSCRIPT'
== Record functions: a host file described
file tk_demo_records: id (32-bit integer, primary key), name (text of 20, key with duplicates), price (8-byte real)
> the root's record-access object for the file
interface version 11

== The table created through the record-access object
> Create (an existing table is dropped first)
OK

== Records added (the current record filled, then AddRecord)
> AddRecord 1 | Pear | 2.5
OK
> AddRecord 2 | Fig | 4.25
OK
> AddRecord 3 | Apple | 1.75
OK
> AddRecord 4 | Fig | 3.5
OK
> AddRecord 5 | Quince | 6
OK

== The records counted
> Count
5 records

== Read along the primary key, first then next to the end
> ReadOnKey id, first
1 | Pear | 2.5
> ReadOnKey id, next
2 | Fig | 4.25
> ReadOnKey id, next
3 | Apple | 1.75
> ReadOnKey id, next
4 | Fig | 3.5
> ReadOnKey id, next
5 | Quince | 6
> ReadOnKey id, next
out of range: no record there

== Read along the text key (equal names in the order of the primary key)
> ReadOnKey name, first
3 | Apple | 1.75
> ReadOnKey name, next
2 | Fig | 4.25
> ReadOnKey name, next
4 | Fig | 3.5
> ReadOnKey name, next
1 | Pear | 2.5
> ReadOnKey name, next
5 | Quince | 6
> ReadOnKey name, next
out of range: no record there

== A value searched, then the reads go on along its key
> Search name = 'Fig'
2 | Fig | 4.25
> ReadOnKey name, next
4 | Fig | 3.5
> ReadOnKey name, next
1 | Pear | 2.5

== A record modified and read again from the server
> Search id = 2
2 | Fig | 4.25
> ModifyRecord with price 4.75
OK
> RereadRecord
OK
> the current record
2 | Fig | 4.75

== A record deleted
> Search id = 3
3 | Apple | 1.75
> DeleteRecord
OK
> GetRecordState
deleted
> Count
4 records

== A position saved, the file moved on, the position restored
> ReadOnKey id, first
1 | Pear | 2.5
> ReadOnKey id, next
2 | Fig | 4.75
> SavePosition id
saved as position 1
> MoveOnKey id, next by 2
5 | Quince | 6
> RestorePosition
restored along id
> the current record
2 | Fig | 4.75

== The table's rows as the SQL functions read them
> SELECT id, name, price FROM tk_demo_records ORDER BY id
id | name   | price
---+--------+------
 1 | Pear   |   2.5
 2 | Fig    |  4.75
 4 | Fig    |   3.5
 5 | Quince |     6
(4 rows)

== A record the server refuses (a duplicate primary key)
> AddRecord 1 | Another pear | 2.5

== The table dropped
> DropTable
OK

Done.
TRANSCRIPT
)
if [ "$records" != "$expected" ]; then
  diff <(printf '%s\n' "$expected") <(printf '%s\n' "$records") >&2
  fail "the record functions' transcript differs (expected on the left)"
fi
echo ok
