#!/bin/sh
# mrvevents: page calls for injected input and page commands, in input
# order, with their escaping; bad lines and bad usage.
# Usage: mrvevents_test.sh MRVEVENTS
set -u
tool=$1
. "$(dirname "$0")/work.sh"

printf "down middle 5 5\nkey 0xA3 down\nrun Node('it''s')\n" | run_step "input and a failing command" 60 "$tool" --events=2,4,14 >"$work/out.txt" 2>"$work/err.txt" ||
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
# A line with words past its form is not read either, and nothing of it is
# carried out.
bad="wheel x|move 1 2 3|down left 1 1 extra|key 0x41 down now|wheel 120 1 1 1"
printf "down left 1 1\nup left 1 1\nrun nothing here(\n%s\nkey 0x41 down\n" "$(echo "$bad" | tr '|' '\n')" |
  run_step "disabled events and bad lines" 60 "$tool" --events=4 >"$work/out2.txt" 2>&1 || fail "second run"
grep -q '^OnMouseKeyPress' "$work/out2.txt" && fail "a disabled event fired"
echo "$bad" | tr '|' '\n' | while read -r line; do
  grep -qxF "error cannot read: $line" "$work/out2.txt" || fail "bad line $line: $(cat "$work/out2.txt")"
done || exit 1
[ "$(grep -c '^OnKeyPress' "$work/out2.txt")" -eq 1 ] || fail "a bad key line was carried out: $(cat "$work/out2.txt")"
grep -q '^OnKeyPress(1);$' "$work/out2.txt" || fail "key after a bad line: $(cat "$work/out2.txt")"
echo "ok: disabled events stay silent and bad lines are reported"

if run_step "event 99" 60 "$tool" --events=99 </dev/null >/dev/null 2>&1; then fail "event 99 accepted"; else [ $? -eq 2 ] || fail "usage exit code"; fi
echo "mrvevents: all checks passed"
