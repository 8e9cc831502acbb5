#!/bin/sh
# Checks the Windows release zip: exactly its files, every program 32-bit, and nothing imported
# but system DLLs (the program is linked statically and ships alone). Then tries the zip's own
# files as README.txt's "Trying it without a cape or without the simulator" tells a pilot, in
# the 32-bit build's prefix (its 32-bit processes under QEMU), writing nothing into the folder:
# the virtual cape registered from the folder, devlink-sim.exe started with no arguments,
# qvDevLink.exe started with the sample qvDevLink.ini as shipped, the file chooser cancelled
# through its window, and then the cape driven at changing levels, the guns' effect loaded,
# the level line showing them, and a clean exit. release_pilot does the pilot's part from devlink-sim.exe on.
#   release_check.sh ZIP RELEASE_PILOT_EXE
set -eu
zip=$(cd "$(dirname "$1")" && pwd)/$(basename "$1")
pilot=$(cd "$(dirname "$2")" && pwd)/$(basename "$2")
repo=$(cd "$(dirname "$0")/.." && pwd)
. "$repo/tools/cape-run.sh"
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
unzip -q "$zip" -d "$work/unzipped"
name=$(ls "$work/unzipped")
top=$work/unzipped/$name
status=0

# What pilots need and nothing else: the 32-bit build runs on every Windows, and a 64-bit
# program beside it would find only the 64-bit registration of a cape SDK's COM component,
# which many SDKs do not make ("class not registered").
expected="README.txt VirtualCape.dll demo.qve devlink-sim.exe guns.qve qvDevLink.exe qvDevLink.ini"
found=$(unzip -Z1 "$zip" | grep -v '/$' | sed "s|^$name/||" | sort | tr '\n' ' ')
[ "$found" = "$expected " ] || { echo "the zip holds: $found; expected: $expected"; status=1; }

check_binary() {
    file=$1
    i686-w64-mingw32-objdump -f "$file" | grep -q "file format pei-i386" ||
        { echo "$file is not pei-i386"; status=1; }
    for dll in $(i686-w64-mingw32-objdump -p "$file" | awk '/DLL Name:/ {print $3}'); do
        case $(echo "$dll" | tr 'A-Z' 'a-z') in
        kernel32.dll | user32.dll | gdi32.dll | ole32.dll | oleaut32.dll | ws2_32.dll | \
            version.dll | comdlg32.dll | comctl32.dll | advapi32.dll | msvcrt.dll | shell32.dll | \
            winmm.dll) ;;
        *) echo "$(basename "$file") imports $dll, which Windows does not have"; status=1 ;;
        esac
    done
}
for f in qvDevLink.exe VirtualCape.dll devlink-sim.exe; do
    check_binary "$top/$f"
done
grep -q "$(printf 'ShakeEff=demo.qve\r')" "$top/qvDevLink.ini" || { echo "qvDevLink.ini lacks CRLF"; status=1; }
# The sample names every key the program reads, as app/SettingKeys.h lists them, and no other:
# each on a line of its own after one comment line on it, the ones off in the sample commented
# out. Its first line is a comment, so that a byte order mark Notepad puts before it costs no
# setting.
keys=$(sed -n '/kMainKeys = {/,/};/p' "$repo/app/SettingKeys.h" | grep -o '"[A-Za-z0-9]*"' | tr -d '"')
[ "$(echo "$keys" | grep -c .)" -ge 7 ] || { echo "no key list found in app/SettingKeys.h"; status=1; }
sample=$(tr -d '\r' <"$top/qvDevLink.ini")
printf '%s\n' "$sample" | head -n 1 | grep -q '^;' || { echo "qvDevLink.ini does not begin with a comment"; status=1; }
for key in $keys; do
    printf '%s\n' "$sample" | awk -v key="$key" '
        $0 ~ "^;?" key "=" { found++; if (previous !~ /^; /) bare = 1 }
        { previous = $0 }
        END { exit !(found == 1 && !bare) }' ||
        { echo "qvDevLink.ini does not name $key once, after a comment line on it"; status=1; }
done
for named in $(printf '%s\n' "$sample" | sed -n 's/^;\{0,1\}\([A-Za-z0-9]*\)=.*/\1/p'); do
    echo "$keys" | grep -qx "$named" || { echo "qvDevLink.ini names $named, which the program does not read"; status=1; }
done
# The released poll is the default 50 ms: the faster one is for a pilot to ask for.
if grep -qi '^[[:space:]]*PollInterval' "$top/qvDevLink.ini"; then
    echo "qvDevLink.ini sets PollInterval"
    status=1
fi

# The program's embedded manifest asks for no execution level: without one Windows runs this
# 32-bit program with file virtualization, so that its settings and the simulator's conf.ini
# under Program Files can be written by a standard user (Wine has no such protection, so this
# is the test). Comments aside, as the manifest explains itself in one.
manifest_check() {
    manifest=$(perl -0777 -ne 'print $1 if /(<assembly\b.*?<\/assembly>)/s' "$1" |
        perl -0777 -pe 's/<!--.*?-->//gs')
    [ -n "$manifest" ] || { echo "$(basename "$1") has no embedded manifest"; return 1; }
    if printf '%s' "$manifest" | grep -Eq 'requestedExecutionLevel|requestedPrivileges'; then
        echo "$(basename "$1")'s manifest asks for an execution level: file virtualization is off"
        return 1
    fi
}
manifest_check "$top/qvDevLink.exe" || status=1

# Windows' view of a Unix path: drive Z: is the root.
winpath() { printf 'Z:%s' "$1" | tr / '\\'; }
in_prefix32() { "$repo/tools/wine-run" --32 "$@"; }

# One try as README.txt tells it, from devlink-sim.exe on: devlink-sim.exe and qvDevLink.exe
# started with no arguments, the chooser answered (cancelled, or with --choose FILE the file
# picked), the window watched, then both closed. Checks that the cape was driven at changing
# levels and that the level line showed them. Leaves what the pilot saw in $work/NAME.txt.
#   pilot_try NAME [--choose WINDOWS_PATH]
pilot_try() {
    name=$1
    shift
    trace=$work/$name-trace.txt
    code=0
    VIRTUAL_CAPE_TRACE=$(winpath "$trace") in_prefix32 "$pilot" \
        "$(winpath "$top/devlink-sim.exe")" "$(winpath "$work/$name-devlink-sim.log")" \
        "$(winpath "$top/qvDevLink.exe")" 15 "$@" >"$work/$name.raw" 2>&1 &
    wait_bounded $! 240 || code=$?
    tr -d '\r' <"$work/$name.raw" >"$work/$name.txt"
    echo "-- $name: what the pilot saw"
    cat "$work/$name.txt"
    ok=1
    [ $code -eq 0 ] || { echo "release_pilot failed ($code)"; ok=0; }
    cape_trace_check "$trace" 2 || ok=0
    # The sample's Weapon0Eff, a bare name: the guns' effect loaded from the folder. (Its
    # bursts come half a minute into the flight, after the try.)
    grep -Eq '^qvLoadEffectFromFile [0-9]+ [0-9]+ .*[\\]guns\.qve$' "$trace" ||
        { echo "no effect was loaded from the folder's guns.qve"; ok=0; }
    grep -Fqx 'Label10: Reading...' "$work/$name.txt" ||
        { echo "the status line never said Reading..."; ok=0; }
    # The level line shows the value whose level went to the cape (value 0.35: level 35); a
    # value of 0.01 or less pauses the effect and sets no level.
    shown=$(sed -n 's/^Label7: Shake level: \([0-9.]*\)$/\1/p' "$work/$name.txt" |
        awk '{ level = int($1 * 100 + 0.5); if (level > 1) print level }' | sort -n -u)
    [ "$(echo "$shown" | grep -c .)" -ge 2 ] ||
        { echo "the level line showed fewer than two levels: $(echo $shown)"; ok=0; }
    for level in $shown; do
        cape_trace_levels "$trace" | grep -qx "$level" ||
            { echo "the level line showed level $level, which the cape never got"; ok=0; }
    done
    [ $ok -eq 1 ] || { echo "the cape's trace:"; cat "$trace" 2>/dev/null; return 1; }
}

# README.txt, step by step, in the folder as the pilot's current folder (a command prompt
# opened there).
try_as_readme() {
    (cd "$top" && find . -type f -exec md5sum {} + | sort) >"$work/folder-before"
    cd "$top"
    # Step 1: regsvr32 VirtualCape.dll (/s: no box to answer here).
    in_prefix32 regsvr32 /s VirtualCape.dll || { echo "regsvr32 VirtualCape.dll failed"; return 1; }
    result=0
    # Without the simulator: the chooser cancelled; the program asks on 21100.
    pilot_try cancelled || result=1
    # What README.txt says devlink-sim's window shows, and that the chooser is cancelled.
    said=$(tr -d '\r' <"$top/README.txt" | grep -A1 'Its window says$' | sed -n '2s/^ *//p')
    grep -Fqx "${said:-(README.txt quotes nothing)}" "$work/cancelled.txt" ||
        { echo "devlink-sim.exe did not say what README.txt quotes: $said"; result=1; }
    grep -q 'there is none: click Cancel' "$top/README.txt" ||
        { echo "README.txt no longer tells the pilot to cancel the chooser"; result=1; }
    (cd "$top" && find . -type f -exec md5sum {} + | sort) >"$work/folder-after"
    cmp -s "$work/folder-before" "$work/folder-after" ||
        { echo "the folder changed:"; diff "$work/folder-before" "$work/folder-after"; result=1; }

    # A simulator's conf.ini with no port, picked in the chooser: the port it then gets
    # (21200) is written into it with every other line kept, the path into qvDevLink.ini, and
    # the program asks on 21200, where devlink-sim answers too.
    mkdir -p "$work/simulator"
    conf=$work/simulator/conf.ini
    printf '[rts]\r\nfield=1\r\n; a comment\r\n[DeviceLink]\r\nhost=127.0.0.1\r\n[Sound]\r\nx=2\r\n' >"$conf"
    pilot_try chosen --choose "$(winpath "$conf")" || result=1
    expected=$(printf '[rts]\nfield=1\n; a comment\n[DeviceLink]\nhost=127.0.0.1\nport=21200\n[Sound]\nx=2')
    [ "$(tr -d '\r' <"$conf")" = "$expected" ] ||
        { echo "conf.ini after the start:"; cat "$conf"; result=1; }
    tr -d '\r' <"$top/qvDevLink.ini" | grep -Fqx "ConfIni=$(winpath "$conf")" ||
        { echo "qvDevLink.ini after the start:"; cat "$top/qvDevLink.ini"; result=1; }

    in_prefix32 regsvr32 /u /s VirtualCape.dll || true
    cd "$work"
    return $result
}
try_as_readme || status=1

[ $status -eq 0 ] && echo "release zip ok: $(unzip -l "$zip" | tail -n 1)"
exit $status
