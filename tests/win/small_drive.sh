#!/bin/sh
# Mounts (mount) or removes (unmount) a drive of 16 KiB for the tests of a write that fills
# the drive. Mounting needs root; without it the folder is an ordinary one holding the file
# NOT-A-SMALL-DRIVE, and the tests that need the drive say so and skip.
#   small_drive.sh mount|unmount FOLDER
set -eu
action=$1 folder=$2

case $action in
mount)
    mkdir -p "$folder"
    if mountpoint -q "$folder"; then
        umount "$folder"
    fi
    rm -rf "${folder:?}"/*
    if ! mount -t tmpfs -o size=16k,mode=0777 tremblet-small "$folder" 2>/dev/null; then
        echo "no small drive: mounting needs root" >&2
        : >"$folder/NOT-A-SMALL-DRIVE"
    fi
    ;;
unmount)
    if mountpoint -q "$folder"; then
        umount "$folder"
    fi
    rm -rf "$folder"
    ;;
*)
    echo "usage: $0 mount|unmount FOLDER" >&2
    exit 2
    ;;
esac
