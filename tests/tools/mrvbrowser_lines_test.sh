#!/bin/sh
# mrvbrowser answers 5,000 page command lines written at once, each in its
# order: 100 nodes are made, then named back in turn ("error no result" is
# what a command without a result answers). (mrv_lines_bench times lines
# through mrvbrowser next to mrvhost.)
# Usage: mrvbrowser_lines_test.sh MRVBROWSER
set -u
browser=$1
. "$(dirname "$0")/work.sh"
cd "$work" || fail "no work folder"

seq 100 | sed "s/.*/CreateNode('n&')/" >lines.txt
seq 100 | sed "s/.*/error no result/" >expected.txt
i=0
while [ "$i" -lt 4900 ]; do
  echo "Node('n$((i % 100 + 1))').GetName()" >>lines.txt
  echo "result n$((i % 100 + 1))" >>expected.txt
  i=$((i + 1))
done
printf ':quit\n' >>lines.txt
[ "$(wc -l <lines.txt)" -eq 5001 ] || fail "the input holds $(wc -l <lines.txt) lines"
run_step "5,000 lines" 120 "$browser" --offscreen id=a <lines.txt >out.txt 2>&1 || fail "exit $?: $(tail -5 out.txt)"
[ "$(head -n 2 out.txt)" = "ready
OnInitialize('a');" ] && [ "$(tail -n 1 out.txt)" = "ended" ] || fail "start or end: $(head -3 out.txt; tail -1 out.txt)"
sed '1,2d;$d' out.txt | diff expected.txt - >diff.txt || fail "the answers differ: $(head -20 diff.txt)"
echo "ok: 5,000 lines written at once are each answered, in their order"
echo "mrvbrowser lines: all checks passed"
