#!/bin/sh
# Makes (lock) or removes (unlock) a conf.ini without a host that no write may change, for the
# start whose write of the default host is refused. Wine running as root writes even to a
# file without write bits, so the file is made immutable when we may do that.
#   reliability_locked.sh lock|unlock FOLDER
set -eu
folder=$2
conf=$folder/conf.ini

unlock() {
    [ -e "$conf" ] || return 0
    chattr -i "$conf" 2>/dev/null || true
    chmod u+w "$conf"
}

case $1 in
lock)
    mkdir -p "$folder"
    unlock
    printf '[DeviceLink]\r\nport=21200\r\n' >"$conf"
    if [ "$(id -u)" -eq 0 ]; then
        chattr +i "$conf"
    else
        chmod a-w "$conf"
    fi
    ;;
unlock)
    unlock
    rm -rf "$folder"
    ;;
*)
    echo "usage: $0 lock|unlock FOLDER" >&2
    exit 2
    ;;
esac
