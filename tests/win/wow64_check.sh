#!/bin/sh
# Says what this machine lacks to run 32-bit Windows programs, and fails if anything: the
# kernel runs no 32-bit code, so Wine's 32-bit loader must run inside QEMU's user-mode
# emulator through binfmt_misc, and the programs need a WoW64 prefix made after that.
# ./tremblet test sets all of it up; this check runs before every 32-bit test.
set -u
binfmt=/proc/sys/fs/binfmt_misc
prefix=${TREMBLET_WINE32_PREFIX:-$(cd "$(dirname "$0")/../.." && pwd)/build/wine32}
i386_magic=7f454c4601010100000000000000000002000300
missing=0
lacks() {
    echo "missing for 32-bit programs: $*"
    missing=1
}

if [ ! -e "$binfmt/status" ]; then
    lacks "binfmt_misc is not mounted at $binfmt (mount -t binfmt_misc binfmt_misc $binfmt, as root)"
elif ! grep -lx "magic $i386_magic" "$binfmt"/* 2>/dev/null | xargs -r grep -lx enabled |
    grep -q .; then
    lacks "no enabled binfmt_misc entry runs i386 ELF programs (./tremblet registers" \
        "tremblet-i386, QEMU's qemu-i386 with the F flag, as root)"
fi
if [ ! -x /usr/lib/wine/wine ]; then
    lacks "Wine's 32-bit loader /usr/lib/wine/wine (package wine32:i386, after" \
        "dpkg --add-architecture i386)"
elif ! version=$(/usr/lib/wine/wine --version 2>&1); then
    lacks "the i386 program /usr/lib/wine/wine does not start: $version"
fi
if [ ! -f "$prefix/.wow64" ]; then
    lacks "the WoW64 prefix $prefix (./tremblet test makes it once i386 programs run)"
fi
[ $missing -eq 0 ] && echo "32-bit programs run: $version, prefix $prefix"
exit $missing
