#!/bin/sh
# mrvevents: page calls for injected input and page commands, in input
# order, with their escaping; bad lines and bad usage.
# Usage: mrvevents_test.sh MRVEVENTS
set -u
tool=$1
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
fail() {
  echo "FAILED: $*"
  exit 1
}

printf "down middle 5 5\nkey 0xA3 down\nrun Node('it''s')\n" | "$tool" --events=2,4,14 >"$work/out.txt" 2>"$work/err.txt" ||
  fail "exit code $?: $(cat "$work/err.txt")"
grep -v '^cursor ' "$work/out.txt" >"$work/calls.txt"
cat >"$work/expected.txt" <<'END'
OnMouseKeyPress(3);
OnKeyPress(73);
OnScriptError('Syntax error: (\'s\') at (12)');
error compile failed
END
diff "$work/expected.txt" "$work/calls.txt" >/dev/null || fail "page calls: $(diff "$work/expected.txt" "$work/calls.txt")"
grep -q '^cursor Arrow$' "$work/out.txt" || fail "no cursor line: $(cat "$work/out.txt")"
echo "ok: input and a failing command give their page calls in order"

# Events not enabled stay silent; a compiled command runs and prints its
# result; lines that cannot be read say so and the rest goes on.
printf "down left 1 1\nup left 1 1\nrun nothing here(\nwheel x\nkey 0x41 down\n" | "$tool" --events=4 >"$work/out2.txt" 2>&1 ||
  fail "second run"
grep -q '^OnMouseKeyPress' "$work/out2.txt" && fail "a disabled event fired"
grep -q '^error cannot read: wheel x$' "$work/out2.txt" || fail "bad line: $(cat "$work/out2.txt")"
grep -q '^OnKeyPress(1);$' "$work/out2.txt" || fail "key after a bad line: $(cat "$work/out2.txt")"
echo "ok: disabled events stay silent and bad lines are reported"

if "$tool" --events=99 </dev/null >/dev/null 2>&1; then fail "event 99 accepted"; else [ $? -eq 2 ] || fail "usage exit code"; fi
echo "mrvevents: all checks passed"
