#!/bin/sh
# Checks the Windows release zip: every file there, the program 32-bit, and nothing imported
# but system DLLs (the program is linked statically and ships alone).
#   release_check.sh ZIP
set -eu
zip=$1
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
[ $status -eq 0 ] && echo "release zip ok: $(unzip -l "$zip" | tail -n 1)"
exit $status
