#!/bin/sh
# Makes (lock) or removes (unlock) settings files that no write may change, for the tests of
# refused writes. Wine running as root writes even to a file without write bits, so the files
# are made immutable; without the right to do that, read-only files do the same job.
#   settings_locked_files.sh lock|unlock FOLDER
set -eu
folder=$2
files="$folder/settings.ini $folder/conf.ini"

unlock() {
    for f in $files; do
        [ -e "$f" ] || continue
        chattr -i "$f" 2>/dev/null || true
        chmod u+w "$f"
    done
}

case $1 in
lock)
    mkdir -p "$folder"
    unlock
    printf '[Main]\r\nShakeEff=shake.ifr\r\n' >"$folder/settings.ini"
    printf '[DeviceLink]\r\nhost=127.0.0.1\r\n' >"$folder/conf.ini"
    for f in $files; do
        if [ "$(id -u)" -eq 0 ]; then
            chattr +i "$f"
        else
            chmod a-w "$f"
        fi
    done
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
