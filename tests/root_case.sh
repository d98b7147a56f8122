#!/bin/sh
# root_case.sh BATS SUITE NAME TAGS: runs the case called NAME, which needs
# root, from the bats file SUITE; TAGS are its tags, separated by commas.
# Exits 77, which ctest reports as skipped, after saying why: for anyone but
# root, root only pretended by fakeroot (FAKEROOTKEY) included; for a case
# tagged host, which mounts a file system, unless ZELTO_HOST_TESTS=1; for
# one tagged hardlinks, which turns Linux's fs.protected_hardlinks off for a
# while, likewise where that is on; and where the case skipped itself for
# want of a tool or a mount. The first three are known before the suite is
# read.
bats=$1 suite=$2 name=$3 tags=$4
if [ "$(id -u)" -ne 0 ]; then
    echo "skipped: \"$name\" needs root"
    exit 77
fi
if [ -n "${FAKEROOTKEY:-}" ]; then
    echo "skipped: \"$name\" needs root, which fakeroot only pretends"
    exit 77
fi
if [ "${ZELTO_HOST_TESTS:-}" != 1 ]; then
    settings=/proc/sys/fs/protected_hardlinks
    case ,$tags, in
    *,host,*)
        echo "skipped: \"$name\" mounts a file system on the host: set ZELTO_HOST_TESTS=1 to run it"
        exit 77 ;;
    *,hardlinks,*)
        if [ -w "$settings" ] && [ "$(cat "$settings")" != 0 ]; then
            echo "skipped: \"$name\" turns fs.protected_hardlinks off for a while on the host: set ZELTO_HOST_TESTS=1 to run it"
            exit 77
        fi ;;
    esac
fi
# shellcheck disable=SC2016 # a sed expression, not the shell's
pattern=$(printf '%s\n' "$name" | sed 's/[][\.*^$(){}?+|/]/\\&/g')
out=$("$bats" --filter-tags root --filter "^$pattern\$" "$suite")
status=$?
printf '%s\n' "$out"
[ "$status" -eq 0 ] || exit "$status"
printf '%s\n' "$out" | grep -q '^ok ' || {
    echo "no case is called \"$name\""
    exit 1
}
! printf '%s\n' "$out" | grep -q '^ok .* # skip' || exit 77
