#!/usr/bin/env bash
# The driver exports exactly its eight entry points and nothing else.
set -euo pipefail
lib=${1:?library}
expected="CommandeComposante Execution TermLibrary bDLLCompatible bInitDVCalcFromVM bInitDVConvFromVM bInitLibrary piQueryInterface"
actual=$(nm -D --defined-only "$lib" | awk '$2 ~ /^[TtWwDdBbVvRrIi]$/ {print $3}' | sed 's/@.*//' | sort | tr '\n' ' ' | sed 's/ $//')
if [ "$actual" != "$expected" ]; then
  echo "exports differ"; echo " expected: $expected"; echo " actual:   $actual"; exit 1
fi
echo "exports ok: $actual"
