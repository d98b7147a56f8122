# shellcheck shell=bash
# Every test, stress included, under fakeroot as an ordinary user: root is
# only pretended, so each root-only case skips, saying why, and none fails.
fakeroot_user() {
    local copy
    copy=$(mktemp -d)
    as_ordinary_user "$copy" -- 'fakeroot ctest --test-dir build --output-on-failure -V'
    [ "$(grep -c 'needs root, which fakeroot only pretends' "$copy/log")" -eq \
        "$(ctest --test-dir "$copy/build" -N -L root | grep -cE '^ +Test +#')" ]
    grep -E '^[0-9]+% tests passed' "$copy/log"
    rm -rf "$copy"
}
