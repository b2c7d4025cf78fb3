#!/usr/bin/env bash
# Installs the build folder $2 with cmake --install into a scratch prefix,
# moves the tree elsewhere and runs the installed shell from there, started by
# its bare name, against the test server of TK_TEST_*: the driver and the
# runtime it loads must be the tree's own, never the build folder's.
set -uo pipefail
cmake=${1:?cmake} build=${2:?build folder} libdir=${3:?library folder} bindir=${4:?program folder}
scratch=$(mktemp -d /tmp/tkinst.XXXXXX)
trap 'rm -rf "$scratch"' EXIT
fail() { echo "FAIL: $*" >&2; exit 1; }

out=$("$cmake" --install "$build" --prefix "$scratch/prefix" 2>&1) || fail "install: $out"
mv "$scratch/prefix" "$scratch/moved"
tree="$scratch/moved"
installed=$(cd "$tree" && find . -type f | sort | tr '\n' ' ')
[ "$installed" = "./$bindir/tkshell ./$libdir/tk180msql64.so ./$libdir/tkhostrt.so " ] ||
  fail "installed files: $installed"

export TKSHELL_PASSWORD="$TK_TEST_PASSWORD"
out=$(cd / && PATH="$tree/$bindir:$PATH" LD_DEBUG=files LD_DEBUG_OUTPUT="$scratch/ld" \
      tkshell --socket "$TK_TEST_SOCKET" --user "$TK_TEST_USER" --database "$TK_TEST_DATABASE" \
      'SELECT 40 + 2 AS answer' 2>&1) || fail "installed shell: $out"
grep -q '^ *42$' <<<"$out" || fail "no row: $out"

# The loader's record of the libraries it initialised.
for name in tk180msql64.so tkhostrt.so; do
  loaded=$(sed -n "s/.*calling init: \(.*\/$name\)$/\1/p" "$scratch"/ld.* | sort -u)
  [ -n "$loaded" ] || fail "$name was not loaded"
  [ "$(realpath "$loaded")" = "$(realpath "$tree/$libdir/$name")" ] || fail "$name loaded from $loaded"
done
grep -qF "$(realpath "$build")/" "$scratch"/ld.* && fail "a file of the build folder was loaded"
echo ok
