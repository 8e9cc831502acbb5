# shellcheck shell=bash
# Sourced by ./tremblet and tools/perf/run: what both need besides the display and Wine
# start-up of tools/wine-env.sh, which this file sources too. Needs bash.
#
#   log TEXT...                       a progress line on stderr
#   stop_simulator                    ends the devlink-sim whose PID is in SIM_PID, if any
#   write_settings FOLDER PORT EFFECT [GUNS_EFFECT]
#                                     qvDevLink.ini, conf.ini and the effect files for a run

# shellcheck source=tools/wine-env.sh
. "$(dirname "${BASH_SOURCE[0]}")/wine-env.sh"

log() { printf '== %s\n' "$*" >&2; }

SIM_PID=  # the devlink-sim this script started in the background

stop_simulator() {
    if [ -n "$SIM_PID" ]; then
        kill "$SIM_PID" 2>/dev/null || true
        wait "$SIM_PID" 2>/dev/null || true
        SIM_PID=
    fi
}

# In FOLDER: the simulator's conf.ini (DeviceLink on 127.0.0.1:PORT), the effect file EFFECT
# (a name; the virtual cape takes any file) and the program's qvDevLink.ini naming both by
# their Windows paths; with GUNS_EFFECT, that file too, as weapon 0's effect. CRLF line ends,
# as Windows programs write them.
write_settings() {
    local folder=$1 port=$2 effect=$3 guns=${4:-}
    printf 'effect\r\n' >"$folder/$effect"
    printf '[DeviceLink]\r\nhost=127.0.0.1\r\nport=%s\r\n' "$port" >"$folder/conf.ini"
    printf '[Main]\r\nConfIni=%s\r\nShakeEff=%s\r\n' "$(winpath "$folder/conf.ini")" \
        "$(winpath "$folder/$effect")" >"$folder/qvDevLink.ini"
    if [ -n "$guns" ]; then
        printf 'effect\r\n' >"$folder/$guns"
        printf 'Weapon0Eff=%s\r\n' "$(winpath "$folder/$guns")" >>"$folder/qvDevLink.ini"
    fi
}
