#!/bin/sh
# mrvscript: one output line per input line with the command's outcome,
# result and last error; a scene file that cannot be loaded is refused.
# Usage: mrvscript_test.sh MRVSCRIPT
set -u
tool=$1
. "$(dirname "$0")/work.sh"

printf "GetNodeCount()\nNode('x\nGetSceneCount('mesh')\nGetNodeCount()\r\n" | run_step "console lines" 60 "$tool" >"$work/out.txt" 2>"$work/err.txt" ||
  fail "exit code $?: $(cat "$work/err.txt")"
printf '0\t1\t\n1\t\tInvalid token: (%s) at (-1)\n1\t\tFunction "GetSceneCount" does not take 1 arguments: \n1\t\tInvalid token: (\\r) at (15)\n' "'" >"$work/expected.txt"
cmp -s "$work/expected.txt" "$work/out.txt" || fail "console lines: $(diff "$work/expected.txt" "$work/out.txt")"
echo "ok: each command prints its outcome, result and last error"

# A NUL byte is refused as other control characters are, written as \0.
printf 'GetNodeCount()\0garbage\nGetNodeCount()\n' | run_step "NUL line" 60 "$tool" >"$work/out5.txt" 2>&1 || fail "NUL line: exit code $?"
printf '1\t\tInvalid token: (\\0) at (15)\n0\t1\t\n' >"$work/expected5.txt"
cmp -s "$work/expected5.txt" "$work/out5.txt" || fail "NUL line: $(diff "$work/expected5.txt" "$work/out5.txt")"
echo "ok: a line holding a NUL byte is refused"

# Results and errors are escaped, a later command starts with no error.
printf "CreateNode('a\\\\b').GetName()\nGetNodeCount()\n" | run_step "escaping" 60 "$tool" >"$work/out2.txt" 2>&1 || fail "second run"
printf '0\ta\\\\b\t\n0\t2\t\n' >"$work/expected2.txt"
cmp -s "$work/expected2.txt" "$work/out2.txt" || fail "escaping: $(diff "$work/expected2.txt" "$work/out2.txt")"
echo "ok: a backslash in a result is escaped"

run_step "missing scene file" 60 "$tool" "$work/missing.mrv" </dev/null >"$work/out3.txt" 2>"$work/err3.txt"
[ $? -eq 1 ] || fail "missing scene file: exit code"
[ "$(wc -l <"$work/err3.txt")" -eq 1 ] || fail "missing scene file: stderr $(cat "$work/err3.txt")"
[ -s "$work/out3.txt" ] && fail "missing scene file printed $(cat "$work/out3.txt")"
# A name longer than the system takes is no file either; said, not thrown.
long=$(printf 'n%.0s' $(seq 300)).mrv
run_step "a name too long" 60 "$tool" "$work/$long" </dev/null >/dev/null 2>"$work/err6.txt"
[ $? -eq 1 ] || fail "a name too long: exit code"
grep -qx "mrvscript: $work/$long cannot be read: the name is too long" "$work/err6.txt" ||
  fail "a name too long: stderr $(cat "$work/err6.txt")"
printf 'not a scene' >"$work/bad.mrv"
run_step "damaged scene file" 60 "$tool" "$work/bad.mrv" </dev/null >/dev/null 2>"$work/err4.txt"
[ $? -eq 1 ] || fail "damaged scene file: exit code"
[ "$(wc -l <"$work/err4.txt")" -eq 1 ] || fail "damaged scene file: stderr $(cat "$work/err4.txt")"
# A scene holding a plan tool is let go at the end: nothing leaks.
printf "CreatePlanTool('p').CreateFloor().Floor(0).CreatePoint(2)\nPlanTool('p').Build()\n" | run_step "plan tool" 60 "$tool" >"$work/out6.txt" 2>"$work/err6.txt" ||
  fail "plan tool: exit code $?: $(head -c 2000 "$work/err6.txt")"
[ -s "$work/err6.txt" ] && fail "plan tool: stderr $(head -c 2000 "$work/err6.txt")"
echo "ok: a scene with a plan tool is released at the end"
echo "mrvscript: all checks passed"
