# shellcheck shell=bash
# Sourced through tools/lib.sh by ./tremblet and tools/perf/run: a private Xvfb display, Wine
# prefixes made once, one persistent wineserver per prefix for the whole run, and their end.
# tools/wine-run sources it for the loader's path and the Wine environment. Needs bash, and a
# log function for start_wine.
#
#   start_xvfb              a free display of our own; exports DISPLAY
#   start_wine PREFIX       makes the prefix if it is missing, starts its server; exports
#                           WINEPREFIX and sets WINE_SERVER_PID
#   unmanaged_windows       for the prefix in WINEPREFIX (Xvfb has no window manager)
#   stop_wine               ends the servers and the display that this script started
#   winpath PATH            Windows' view of a Unix path (drive Z: is the root)

# With wine32 installed, /usr/bin/wine picks the 32-bit loader: every run here calls the 64-bit
# one, which hands 32-bit programs on by itself.
WINE=/usr/lib/wine/wine64
WINESERVER=/usr/lib/wine/wineserver64
WINE_DEBUG=-all                     # Wine's own messages off
WINE_DLL_OVERRIDES=mscoree,mshtml=  # no offer to install Mono or Gecko into a new prefix
XVFB_PID=
WINE_SERVER_PID=
WINE_PREFIXES=()     # prefixes whose server we started
WINE_SERVER_PIDS=()  # and those servers

winpath() { printf 'Z:%s' "${1//\//\\}"; }

start_xvfb() {
    local n _
    for n in $(seq 91 190); do
        [ -e "/tmp/.X11-unix/X$n" ] || [ -e "/tmp/.X$n-lock" ] && continue
        Xvfb ":$n" -screen 0 1280x1024x24 -nolisten tcp >/dev/null 2>&1 &
        XVFB_PID=$!
        for _ in $(seq 1 50); do
            [ -e "/tmp/.X11-unix/X$n" ] && { export DISPLAY=":$n"; return 0; }
            kill -0 "$XVFB_PID" 2>/dev/null || break
            sleep 0.1
        done
        kill "$XVFB_PID" 2>/dev/null || true
        wait "$XVFB_PID" 2>/dev/null || true
        XVFB_PID=
    done
    echo "could not start Xvfb" >&2
    return 1
}

# The server runs in the foreground of a background job, so that its PID is known (the
# benchmark reads its CPU time). With one persistent server a program starts in milliseconds
# instead of seconds.
start_wine() {
    export WINEPREFIX=$1 WINEDEBUG=$WINE_DEBUG WINEDLLOVERRIDES=$WINE_DLL_OVERRIDES
    mkdir -p "$(dirname "$WINEPREFIX")"
    if [ ! -f "$WINEPREFIX/system.reg" ]; then
        log "making the Wine prefix $(basename "$WINEPREFIX") (once)"
        "$WINE" wineboot -i >/dev/null 2>&1
        "$WINESERVER" -w
    fi
    "$WINESERVER" -k >/dev/null 2>&1 || true  # a server of ours left over from a broken run
    local fonts=$WINEPREFIX/drive_c/windows/Fonts
    if [ -d "$fonts" ] && ! ls "$fonts"/tahoma*.ttf >/dev/null 2>&1; then
        cp /usr/share/wine/fonts/tahoma*.ttf "$fonts"/
    fi
    "$WINESERVER" -f -p &
    WINE_SERVER_PID=$!
    WINE_PREFIXES+=("$WINEPREFIX")
    WINE_SERVER_PIDS+=("$WINE_SERVER_PID")
    # Wine's rendezvous: /tmp/.wine-UID/server-DEV-INODE/socket, DEV and INODE of the prefix.
    local device inode socket _
    read -r device inode < <(stat -c '%d %i' "$WINEPREFIX")
    socket=$(printf '/tmp/.wine-%s/server-%x-%x/socket' "$(id -u)" "$device" "$inode")
    for _ in $(seq 1 100); do
        [ -S "$socket" ] && break
        kill -0 "$WINE_SERVER_PID" 2>/dev/null || { echo "wineserver did not start" >&2; return 1; }
        sleep 0.05
    done
    "$WINE" wineboot >/dev/null 2>&1
}

# Xvfb has no window manager, and Wine waits for one each time a managed window hides:
# unmanaged windows save about two seconds per box and per program exit.
unmanaged_windows() {
    "$WINE" reg add 'HKCU\Software\Wine\X11 Driver' /v Managed /d N /f >/dev/null 2>&1
}

# Ends each server we started, and every Wine process still in its prefix, then the display.
stop_wine() {
    local i
    for i in "${!WINE_PREFIXES[@]}"; do
        WINEPREFIX=${WINE_PREFIXES[$i]} "$WINESERVER" -k >/dev/null 2>&1 || true
        wait "${WINE_SERVER_PIDS[$i]}" 2>/dev/null || true
    done
    WINE_PREFIXES=()
    WINE_SERVER_PIDS=()
    WINE_SERVER_PID=
    if [ -n "$XVFB_PID" ]; then
        kill "$XVFB_PID" 2>/dev/null || true
        wait "$XVFB_PID" 2>/dev/null || true
        XVFB_PID=
    fi
}
