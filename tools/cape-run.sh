# Sourced by ./tremblet (the demo) and tests/release_check.sh: the checks both make of a run of
# qvDevLink.exe with the virtual cape. POSIX sh (plus "local", which dash and bash both have).
#
#   cape_trace_check TRACE MIN_LEVELS [--guns]
#       The virtual cape's trace (VIRTUAL_CAPE_TRACE) shows the cape opened first, its shake
#       effect set to at least MIN_LEVELS different levels, then closed and its last reference
#       released at the end; with --guns, also a weapon's effect played and then stopped.
#       Prints a line on the trace; says what is wrong and returns 1 when it does not show
#       that (a missing or empty trace included).
#   cape_trace_levels TRACE
#       The different levels the trace set on the shake effect, one a line.
#   wait_bounded PID SECONDS
#       Waits at most SECONDS for the background job PID and returns its exit code. A job
#       still running then is killed by its PID (TERM, then KILL) and 124 is returned.

# The shake effect is created and loaded first, so the first call on an effect is on it; the
# weapons' effects come after it.
# shellcheck disable=SC2016 # awk's fields, not the shell's
CAPE_SHAKE_HANDLE='
    shake == "" && $1 ~ /^qv(LoadEffectFromFile|SetEffectLevel|PlayEffect|StopEffect)$/ {
        shake = $2
    }'

cape_trace_levels() {
    awk "$CAPE_SHAKE_HANDLE"'
        $1 == "qvSetEffectLevel" && $2 == shake { print $3 }' "$1" | sort -n -u
}

# Whether a weapon's effect was played and then stopped.
cape_trace_guns() {
    awk "$CAPE_SHAKE_HANDLE"'
        $1 == "qvPlayEffect" && $2 != shake { played[$2] = 1 }
        $1 == "qvStopEffect" && played[$2] { fired = 1 }
        END { exit !fired }' "$1"
}

cape_trace_check() {
    local trace=$1 min_levels=$2 guns=${3:-} calls levels wrong=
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
    if [ "$guns" = --guns ] && ! cape_trace_guns "$trace"; then
        wrong="$wrong; no weapon's effect was played and then stopped"
    fi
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
