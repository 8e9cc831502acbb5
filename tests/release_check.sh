#!/bin/sh
# Checks the Windows release zip: every file there, the program 32-bit, and nothing imported
# but system DLLs (the program is linked statically and ships alone). Then runs the zip's own
# qvDevLink.exe as a pilot would try it, in the 32-bit build's prefix (its 32-bit processes
# under QEMU): the sample settings, the zip's virtual cape and devlink-sim.exe, closed after a
# few seconds of polling; the cape must have been opened, driven, closed and released.
#   release_check.sh ZIP
set -eu
zip=$1
repo=$(cd "$(dirname "$0")/.." && pwd)
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
unzip -q "$zip" -d "$work"
top=$work/$(ls "$work")
status=0
for f in qvDevLink.exe VirtualCape.dll devlink-sim.exe README.txt qvDevLink.ini demo.qve \
    x64/qvDevLink.exe x64/VirtualCape.dll; do
    [ -f "$top/$f" ] || { echo "missing from the zip: $f"; status=1; }
done
check_binary() {
    objdump=$1 format=$2 file=$3
    $objdump -f "$file" | grep -q "file format $format" || { echo "$file is not $format"; status=1; }
    for dll in $($objdump -p "$file" | awk '/DLL Name:/ {print $3}'); do
        case $(echo "$dll" | tr 'A-Z' 'a-z') in
        kernel32.dll | user32.dll | gdi32.dll | ole32.dll | oleaut32.dll | ws2_32.dll | \
            version.dll | comdlg32.dll | comctl32.dll | advapi32.dll | msvcrt.dll | shell32.dll | \
            winmm.dll) ;;
        *) echo "$(basename "$file") imports $dll, which Windows does not have"; status=1 ;;
        esac
    done
}
for f in qvDevLink.exe VirtualCape.dll devlink-sim.exe; do
    check_binary i686-w64-mingw32-objdump pei-i386 "$top/$f"
done
check_binary x86_64-w64-mingw32-objdump pei-x86-64 "$top/x64/qvDevLink.exe"
grep -q "$(printf 'ShakeEff=demo.qve\r')" "$top/qvDevLink.ini" || { echo "qvDevLink.ini lacks CRLF"; status=1; }

# Windows' view of a Unix path: drive Z: is the root.
winpath() { printf 'Z:%s' "$1" | tr / '\\'; }
in_prefix32() { "$repo/tools/wine-run" --32 "$@"; }

run_release() {
    seconds=8
    trace=$work/trace.txt
    # The sample qvDevLink.ini leaves ConfIni empty: the program finds conf.ini beside it.
    printf '[DeviceLink]\r\nhost=127.0.0.1\r\nport=21278\r\n' >"$top/conf.ini"
    in_prefix32 regsvr32 /s "$(winpath "$top/VirtualCape.dll")" ||
        { echo "regsvr32 VirtualCape.dll failed"; return 1; }
    in_prefix32 "$top/devlink-sim.exe" --conf "$(winpath "$top/conf.ini")" --quiet \
        --duration $((seconds + 10)) >"$work/devlink-sim.log" 2>&1 &
    sim=$!
    VIRTUAL_CAPE_TRACE=$(winpath "$trace") in_prefix32 "$top/qvDevLink.exe" &
    program=$!
    sleep $seconds
    # Without /f, taskkill asks the window to close, as the user would.
    in_prefix32 taskkill /im qvDevLink.exe >/dev/null 2>&1 || true
    code=0
    wait $program || code=$?
    kill $sim 2>/dev/null || true
    wait $sim 2>/dev/null || true
    in_prefix32 regsvr32 /u /s "$(winpath "$top/VirtualCape.dll")" || true
    touch "$trace"
    levels=$(grep -c '^qvSetEffectLevel ' "$trace" || true)
    echo "the zip's qvDevLink.exe ran $seconds s: exit code $code," \
        "$(wc -l <"$trace") cape calls, $levels level changes"
    ok=1
    [ "$code" -eq 0 ] || ok=0
    [ "$(head -n 1 "$trace")" = qvOpen ] || ok=0
    [ "$levels" -gt 0 ] || ok=0
    [ "$(tail -n 2 "$trace" | tr '\n' ' ')" = "qvClose Release 0 " ] || ok=0
    if [ $ok -eq 0 ]; then
        echo "the zip's qvDevLink.exe did not open, drive, close and release the cape; its trace:"
        cat "$trace"
        return 1
    fi
}
run_release || status=1

[ $status -eq 0 ] && echo "release zip ok: $(unzip -l "$zip" | tail -n 1)"
exit $status
