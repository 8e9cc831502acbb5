#!/bin/sh
# Makes (lock) or removes (unlock) a program settings file that no write may change, with
# an effect file and a conf.ini beside it, for the start whose "ConfIni" write is refused.
#   app_locked_settings.sh lock|unlock FOLDER
set -eu
folder=$2
settings=$folder/qvDevLink.ini
windows_folder=$(printf 'Z:%s' "$folder" | tr / '\\')

case $1 in
lock)
    mkdir -p "$folder"
    [ -e "$settings" ] && { chattr -i "$settings" 2>/dev/null || true; chmod u+w "$settings"; }
    printf 'effect\r\n' >"$folder/effect.qve"
    printf '[DeviceLink]\r\nhost=127.0.0.1\r\nport=21200\r\n' >"$folder/conf.ini"
    printf '[Main]\r\nConfIni=%s\\conf.ini\r\nShakeEff=%s\\effect.qve\r\n' \
        "$windows_folder" "$windows_folder" >"$settings"
    if [ "$(id -u)" -eq 0 ]; then
        chattr +i "$settings"
    else
        chmod a-w "$settings"
    fi
    ;;
unlock)
    if [ -e "$settings" ]; then
        chattr -i "$settings" 2>/dev/null || true
        chmod u+w "$settings"
    fi
    rm -rf "$folder"
    ;;
*)
    echo "usage: $0 lock|unlock FOLDER" >&2
    exit 2
    ;;
esac
