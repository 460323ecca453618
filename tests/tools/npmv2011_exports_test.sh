#!/bin/sh
# The plug-in library exports exactly the plug-in interface's entry points.
lib="$1"
# The linker's own section markers (__bss_start, _edata, _end) are no
# exports of the code.
found=$(nm -D --defined-only "$lib" | awk '$2 ~ /^[A-Z]$/ && $3 !~ /^(__bss_start|_edata|_end)$/ {print $3}' |
        sort | tr '\n' ' ')
expected="NP_GetEntryPoints NP_GetMIMEDescription NP_GetValue NP_Initialize NP_Shutdown "
if [ "$found" = "$expected" ]; then
  echo "npmv2011: exports checked"
else
  echo "npmv2011: unexpected exports: $found"
  exit 1
fi
