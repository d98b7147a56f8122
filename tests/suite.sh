#!/bin/sh
# suite.sh BATS SUITE: runs the cases of the bats file SUITE that do not need
# root; where ZELTO_CASE is set, only those whose names that regular
# expression matches, and fails if none does.
bats=$1 suite=$2
if [ -z "${ZELTO_CASE:-}" ]; then
    exec "$bats" --filter-tags '!root' "$suite"
fi
if [ "$("$bats" --count --filter-tags '!root' --filter "$ZELTO_CASE" "$suite")" -eq 0 ]; then
    echo "no case of $suite that needs no root matches ZELTO_CASE=$ZELTO_CASE"
    exit 1
fi
exec "$bats" --filter-tags '!root' --filter "$ZELTO_CASE" "$suite"
