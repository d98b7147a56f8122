# shellcheck shell=bash
# shellcheck disable=SC2154 # the README's lines are read by tools.bash
# The tests fail, in one line, where their tools are missing, and the run
# line needs neither; ctest leaves out the root-only cases by their label,
# and them alone.

# without_bats DIR: in a clone of the tree at DIR, with bats hidden from
# every search, runs the README's run line, then its test line, in the same
# build directory, in a fresh one, and in one configured while bats was
# there; the test line must fail each time, saying that bats is missing.
# Then ctest -L functional on a plain configure, the way a distribution's
# test step runs it.
without_bats() {
    local dir=$1 bats log
    bats=$(command -v bats)
    mkdir "$dir/tree"
    git archive --format=tar HEAD | tar xf - -C "$dir/tree"
    cmake -S "$dir/tree" -B "$dir/tree/before" >/dev/null
    : >"$dir/no-bats"
    # bats is hidden by a bind mount in a mount namespace of the check's
    # own; an ordinary user gets one inside a user namespace of its own.
    local -a namespace=(unshare --mount --propagation private)
    [ "$(id -u)" -eq 0 ] || namespace=(unshare --user --map-root-user --mount --propagation private)
    # shellcheck disable=SC2016 # expanded by the shell it starts
    "${namespace[@]}" bash -c '
        set -u
        cd "$1/tree" && mount --bind "$1/no-bats" "$2" || exit 1
        ! bats --version >/dev/null 2>&1 || exit 1
        export HOME=$1
        eval "$3" >"$1/run.log" 2>&1 || exit 1
        for build in build fresh before; do
            line=${4// build/ $build}
            if eval "$line" >"$1/$build.log" 2>&1; then
                echo "the test line passed without bats ($build)"
                exit 1
            fi
        done
        ! ctest --test-dir build -L functional >"$1/functional.log" 2>&1' \
        sh "$dir" "$bats" "$run_line" "$test_line" || {
        cat "$dir"/*.log
        return 1
    }
    for log in build fresh before; do
        grep -q '^The tests need bats, which this machine lacks' "$dir/$log.log"
    done
    grep -q ' - needs bats (Failed)$' "$dir/functional.log"
    grep -c '^-- The tests need bats' "$dir/build.log" | grep -qx 1
}

missing_tools() {
    local configured root_cases
    configured=$(mktemp -d)
    cmake -S . -B "$configured/both" >/dev/null
    [ "$(tests_registered "$configured/both")" -gt 0 ]
    root_cases=$(ctest --test-dir "$configured/both" -N | grep -c ', as root: ')
    [ "$root_cases" -gt 0 ]
    [ "$(ctest --test-dir "$configured/both" -N -L root | grep -cE '^ +Test +#')" -eq "$root_cases" ]
    [ "$(ctest --test-dir "$configured/both" -N -L root | grep -c ', as root: ')" -eq "$root_cases" ]
    if ctest --test-dir "$configured/both" -N -LE root | grep ', as root: '; then
        return 1
    fi
    without_bats "$configured"
    grep '^-- The tests need' "$configured/fresh.log"
    # Too old a bats: the same.
    printf '#!/bin/sh\necho "Bats 1.7.0"\n' >"$configured/old-bats"
    chmod 755 "$configured/old-bats"
    cmake -S . -B "$configured/old" -DBATS="$configured/old-bats" >"$configured/log"
    grep -q "^-- The tests need bats 1.8 or later ($configured/old-bats is 1.7.0)" "$configured/log"
    [ "$(tests_registered "$configured/old")" -eq 1 ]
    if ctest --test-dir "$configured/old" --output-on-failure >"$configured/log" 2>&1; then
        return 1
    fi
    grep -q '^The tests need bats 1.8 or later' "$configured/log"
    # Not asked for, the tests are not registered at all.
    cmake -S . -B "$configured/off" -DBUILD_TESTING=OFF >"$configured/log"
    if grep 'tests need' "$configured/log"; then
        return 1
    fi
    [ "$(tests_registered "$configured/off")" -eq 0 ]
    rm -rf "$configured"
}
