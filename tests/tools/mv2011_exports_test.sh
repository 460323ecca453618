#!/bin/sh
# The control library exports exactly its four server entry points.
# Usage: mv2011_exports_test.sh LIBRARY
set -u
exports=$(nm -D --defined-only "$1" | awk '$2 ~ /^[TWVDBRiu]$/ {print $3}' | sort | tr '\n' ' ')
expected="DllCanUnloadNow DllGetClassObject DllRegisterServer DllUnregisterServer "
[ "$exports" = "$expected" ] || { echo "FAILED: exports are: $exports"; exit 1; }
echo "MV2011: only the four entry points are exported"
