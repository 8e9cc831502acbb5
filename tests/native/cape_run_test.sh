#!/bin/sh
# The checks of tools/cape-run.sh that the demo and the release check share: a table of cape
# traces with the verdict each must get, and the bounded wait on a job that ends and on one
# that hangs.
set -u
. "$(dirname "$0")/../../tools/cape-run.sh"
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
failures=0
# verdict|options of cape_trace_check|what|trace lines, separated by ";"
while IFS='|' read -r verdict options what lines; do
    [ -n "$verdict" ] || continue
    if [ "$lines" = missing ]; then
        rm -f "$work/trace"
    else
        printf '%s\n' "$lines" | tr ';' '\n' >"$work/trace"
    fi
    # shellcheck disable=SC2086 # the options, if any, as words
    if cape_trace_check "$work/trace" 2 $options >"$work/said"; then got=pass; else got=fail; fi
    if [ "$got" != "$verdict" ]; then
        echo "FAILED: $what: $got, expected $verdict; it said: $(cat "$work/said")"
        failures=$((failures + 1))
    fi
done <<'ROWS'
pass||opened, two levels, closed, released|qvOpen;qvGetVersion;qvSetEffectLevel 1 5;qvStopEffect 1;qvSetEffectLevel 1 6;qvClose;Release 0
fail||no trace at all|missing
fail||an empty trace|
fail||one level only, set twice|qvOpen;qvSetEffectLevel 1 5;qvSetEffectLevel 1 5;qvClose;Release 0
fail||never driven|qvOpen;qvClose;Release 0
fail||not closed|qvOpen;qvSetEffectLevel 1 5;qvSetEffectLevel 1 6;Release 0
fail||not released|qvOpen;qvSetEffectLevel 1 5;qvSetEffectLevel 1 6;qvClose
fail||not opened first|qvGetVersion;qvOpen;qvSetEffectLevel 1 5;qvSetEffectLevel 1 6;qvClose;Release 0
pass|--guns|a weapon played and stopped|qvOpen;qvCreateEffect;qvLoadEffectFromFile 1 8 demo.qve;qvCreateEffect;qvLoadEffectFromFile 2 8 guns.qve;qvSetEffectLevel 1 5;qvPlayEffect 2 -1;qvSetEffectLevel 2 100;qvSetEffectLevel 1 70;qvStopEffect 2;qvClose;Release 0
fail|--guns|guns on, never fired|qvOpen;qvCreateEffect;qvLoadEffectFromFile 1 8 demo.qve;qvCreateEffect;qvLoadEffectFromFile 2 8 guns.qve;qvSetEffectLevel 1 5;qvSetEffectLevel 1 70;qvClose;Release 0
fail|--guns|a weapon played, never stopped|qvOpen;qvCreateEffect;qvLoadEffectFromFile 1 8 demo.qve;qvCreateEffect;qvLoadEffectFromFile 2 8 guns.qve;qvSetEffectLevel 1 5;qvPlayEffect 2 -1;qvSetEffectLevel 2 100;qvSetEffectLevel 1 70;qvClose;Release 0
fail|--guns|only the shake played and stopped|qvOpen;qvCreateEffect;qvLoadEffectFromFile 1 8 demo.qve;qvCreateEffect;qvLoadEffectFromFile 2 8 guns.qve;qvSetEffectLevel 1 5;qvStopEffect 1;qvPlayEffect 1 -1;qvSetEffectLevel 1 70;qvStopEffect 1;qvClose;Release 0
fail|--guns|a weapon stopped before it was played|qvOpen;qvCreateEffect;qvLoadEffectFromFile 1 8 demo.qve;qvCreateEffect;qvLoadEffectFromFile 2 8 guns.qve;qvSetEffectLevel 1 5;qvStopEffect 2;qvPlayEffect 2 -1;qvSetEffectLevel 1 70;qvClose;Release 0
fail||one shake level, the other a weapon's|qvOpen;qvCreateEffect;qvLoadEffectFromFile 1 8 demo.qve;qvCreateEffect;qvLoadEffectFromFile 2 8 guns.qve;qvSetEffectLevel 1 5;qvPlayEffect 2 -1;qvSetEffectLevel 2 100;qvStopEffect 2;qvClose;Release 0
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
