# Sourced by ./tremblet (the demo) and tests/release_check.sh: the checks both make of a run of
# qvDevLink.exe with the virtual cape. POSIX sh (plus "local", which dash and bash both have).
#
#   cape_trace_check TRACE MIN_LEVELS
#       The virtual cape's trace (VIRTUAL_CAPE_TRACE) shows the cape opened first, its effect
#       set to at least MIN_LEVELS different levels, then closed and its last reference
#       released at the end. Prints a line on the trace; says what is wrong and returns 1
#       when it does not show that (a missing or empty trace included).
#   cape_trace_levels TRACE
#       The different levels the trace set, one a line.
#   wait_bounded PID SECONDS
#       Waits at most SECONDS for the background job PID and returns its exit code. A job
#       still running then is killed by its PID (TERM, then KILL) and 124 is returned.

cape_trace_levels() {
    awk '$1 == "qvSetEffectLevel" { print $3 }' "$1" | sort -n -u
}

cape_trace_check() {
    local trace=$1 min_levels=$2 calls levels wrong=
    if [ ! -s "$trace" ]; then
        echo "the virtual cape left no trace: it was never created (is it registered?)"
        return 1
    fi
    calls=$(wc -l <"$trace")
    levels=$(cape_trace_levels "$trace" | wc -l)
    echo "the cape's trace: $calls calls, $levels different levels" \
        "($(cape_trace_levels "$trace" | head -n 12 | tr '\n' ' ')...)"
    [ "$(head -n 1 "$trace")" = qvOpen ] || wrong="$wrong; the first call is not qvOpen"
    [ "$levels" -ge "$min_levels" ] ||
        wrong="$wrong; $levels different levels, fewer than $min_levels"
    [ "$(tail -n 2 "$trace" | tr '\n' ' ')" = "qvClose Release 0 " ] ||
        wrong="$wrong; it does not end with qvClose and the last Release"
    if [ -n "$wrong" ]; then
        echo "the cape was not opened, driven, closed and released${wrong}"
        return 1
    fi
}

wait_bounded() {
    local pid=$1 seconds=$2 waited=0 code=0
    while kill -0 "$pid" 2>/dev/null; do
        if [ "$waited" -ge $((seconds * 5)) ]; then
            echo "process $pid still running after $seconds s: killed" >&2
            kill "$pid" 2>/dev/null || true
            sleep 2
            kill -9 "$pid" 2>/dev/null || true
            wait "$pid" 2>/dev/null || true
            return 124
        fi
        sleep 0.2
        waited=$((waited + 1))
    done
    wait "$pid" || code=$?
    return $code
}
