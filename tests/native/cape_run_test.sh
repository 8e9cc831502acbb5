#!/bin/sh
# The checks of tools/cape-run.sh that the demo and the release check share: a table of cape
# traces with the verdict each must get, and the bounded wait on a job that ends and on one
# that hangs.
set -u
. "$(dirname "$0")/../../tools/cape-run.sh"
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
failures=0
# verdict|what|trace lines, separated by ";"
while IFS='|' read -r verdict what lines; do
    [ -n "$verdict" ] || continue
    if [ "$lines" = missing ]; then
        rm -f "$work/trace"
    else
        printf '%s\n' "$lines" | tr ';' '\n' >"$work/trace"
    fi
    if cape_trace_check "$work/trace" 2 >"$work/said"; then got=pass; else got=fail; fi
    if [ "$got" != "$verdict" ]; then
        echo "FAILED: $what: $got, expected $verdict; it said: $(cat "$work/said")"
        failures=$((failures + 1))
    fi
done <<'ROWS'
pass|opened, two levels, closed, released|qvOpen;qvGetVersion;qvSetEffectLevel 1 5;qvStopEffect 1;qvSetEffectLevel 1 6;qvClose;Release 0
fail|no trace at all|missing
fail|an empty trace|
fail|one level only, set twice|qvOpen;qvSetEffectLevel 1 5;qvSetEffectLevel 1 5;qvClose;Release 0
fail|never driven|qvOpen;qvClose;Release 0
fail|not closed|qvOpen;qvSetEffectLevel 1 5;qvSetEffectLevel 1 6;Release 0
fail|not released|qvOpen;qvSetEffectLevel 1 5;qvSetEffectLevel 1 6;qvClose
fail|not opened first|qvGetVersion;qvOpen;qvSetEffectLevel 1 5;qvSetEffectLevel 1 6;qvClose;Release 0
ROWS

(sleep 0.2; exit 7) &
code=0
wait_bounded $! 10 || code=$?
[ $code -eq 7 ] || { echo "FAILED: a job that ends gave $code, expected its own 7"; failures=$((failures + 1)); }

sleep 60 &
hung=$!
code=0
wait_bounded $hung 1 2>/dev/null || code=$?
[ $code -eq 124 ] || { echo "FAILED: a hung job gave $code, expected 124"; failures=$((failures + 1)); }
if kill -0 $hung 2>/dev/null; then
    echo "FAILED: the hung job still runs"
    kill $hung
    failures=$((failures + 1))
fi

[ $failures -eq 0 ] && echo "cape-run.sh: every row as expected"
exit $((failures > 0))
