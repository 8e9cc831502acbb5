#!/bin/sh
# Makes (lock) or removes (unlock) settings files that no write may change, for the tests of
# refused writes. Wine running as root writes even to a file without write bits, so the files
# are made immutable; without the right to do that, read-only files do the same job.
#   locked_files.sh lock|unlock FOLDER settings|app|reliability
set -eu
action=$1 folder=$2 kind=$3
windows_folder=$(printf 'Z:%s' "$folder" | tr / '\\')

# The files each kind locks; write_files makes them (and any unlocked files beside them).
case $kind in
settings) locked="settings.ini conf.ini" ;;  # both of the settings steps' files
app) locked="qvDevLink.ini stale.ini utf8.ini" ;; # settings files: right, not, Notepad's
reliability) locked="conf.ini" ;;            # a conf.ini without a host, so "host" fails
*)
    echo "usage: $0 lock|unlock FOLDER settings|app|reliability" >&2
    exit 2
    ;;
esac

write_files() {
    case $kind in
    settings)
        printf '[Main]\r\nShakeEff=shake.ifr\r\n' >"$folder/settings.ini"
        printf '[DeviceLink]\r\nhost=127.0.0.1\r\n' >"$folder/conf.ini"
        ;;
    app)
        printf 'effect\r\n' >"$folder/effect.qve"
        printf '[DeviceLink]\r\nhost=127.0.0.1\r\nport=21200\r\n' >"$folder/conf.ini"
        printf '[Main]\r\nConfIni=%s\\conf.ini\r\nShakeEff=%s\\effect.qve\r\n' \
            "$windows_folder" "$windows_folder" >"$folder/qvDevLink.ini"
        # Its conf.ini gone: the one picked in the chooser must be written, and is refused.
        printf '[Main]\r\nConfIni=%s\\gone\\conf.ini\r\nShakeEff=%s\\effect.qve\r\n' \
            "$windows_folder" "$windows_folder" >"$folder/stale.ini"
        # Notepad's "UTF-8 with BOM", a comment first, the right ConfIni and the effect file in
        # a Cyrillic folder: nothing needs writing.
        mkdir -p "$folder/Эффекты"
        printf 'effect\r\n' >"$folder/Эффекты/effect.qve"
        printf '\357\273\277; Трембле\r\n[Main]\r\nConfIni=%s\\conf.ini\r\nShakeEff=%s\\Эффекты\\effect.qve\r\n' \
            "$windows_folder" "$windows_folder" >"$folder/utf8.ini"
        ;;
    reliability)
        printf '[DeviceLink]\r\nport=21200\r\n' >"$folder/conf.ini"
        ;;
    esac
}

unlock() {
    for f in $locked; do
        [ -e "$folder/$f" ] || continue
        chattr -i "$folder/$f" 2>/dev/null || true
        chmod u+w "$folder/$f"
    done
}

case $action in
lock)
    mkdir -p "$folder"
    unlock
    write_files
    for f in $locked; do
        if [ "$(id -u)" -eq 0 ]; then
            chattr +i "$folder/$f"
        else
            chmod a-w "$folder/$f"
        fi
    done
    ;;
unlock)
    unlock
    rm -rf "$folder"
    ;;
*)
    echo "usage: $0 lock|unlock FOLDER settings|app|reliability" >&2
    exit 2
    ;;
esac
