# shellcheck shell=bash
# shellcheck disable=SC2154 # started is .ci/run's, test_line tools.bash's
# Helpers of .ci/run and its checks.

step() { printf '\n== %s (%d s in)\n' "$*" "$((SECONDS - started))"; }

# together STEP...: runs the functions STEP..., which do not depend on each
# other, side by side, each with its output in a log of its own; once all
# have ended, prints each log in turn, headed by the step's name, whether it
# passed and how long it took, and fails if any step failed.
together() {
    local logs name status failed=0 i=0
    local -a pids=()
    logs=$(mktemp -d)
    step "together: $*"
    for name; do
        (
            # shellcheck disable=SC2034 # read by the trap
            begun=$SECONDS
            trap 'echo "$((SECONDS - begun))" >"$logs/$name.time"' EXIT
            "$name"
        ) >"$logs/$name" 2>&1 </dev/null &
        pids+=("$!")
    done
    for name; do
        status=0
        wait "${pids[$i]}" || status=$?
        i=$((i + 1))
        if [ "$status" -eq 0 ]; then
            printf '\n== %s: passed in %s s\n' "$name" "$(cat "$logs/$name.time")"
        else
            printf '\n== %s: FAILED (status %s) in %s s\n' "$name" "$status" \
                "$(cat "$logs/$name.time" 2>/dev/null || echo '?')"
            failed=1
        fi
        cat "$logs/$name"
    done
    rm -rf "$logs"
    return "$failed"
}

# build: the build of the README's test line, without its tests, for the
# checks that use build/ when they run alone.
build() {
    eval "${test_line%% && ctest *}"
}

# shadow_path NAME...: a directory, searchable by others, of links to every
# command on PATH but NAMEs; prints its path.
shadow_path() {
    local shadow directory tool name
    local -a directories
    shadow=$(mktemp -d)
    chmod 755 "$shadow"
    IFS=: read -ra directories <<<"$PATH"
    for directory in "${directories[@]}"; do
        for tool in "$directory"/*; do
            name=${tool##*/}
            case " $* " in *" $name "*) continue ;; esac
            if [ -x "$tool" ] && [ ! -e "$shadow/$name" ]; then
                ln -s "$tool" "$shadow/$name"
            fi
        done
    done
    printf '%s' "$shadow"
}

# left_nothing DIR: the suite left nothing in its TMPDIR; DIR is removed.
left_nothing() {
    if [ -n "$(ls -A "$1")" ]; then
        echo "the suite left this behind in its TMPDIR:"
        ls -lA "$1"
        exit 1
    fi
    rmdir "$1"
}

# as_ordinary_user DIR [CONFIGURE-OPTION...] -- COMMAND: builds, in a copy of
# the tree at DIR that the user zelto-ci owns, with these options, and runs
# COMMAND there as that user (sh -c, in the copy, with a TMPDIR of its own),
# its output in DIR/log; run by an ordinary user, as that user. Fails,
# printing the log, where COMMAND fails, and where it left anything in its
# TMPDIR.
as_ordinary_user() {
    local copy=$1
    shift
    local -a options=()
    while [ "$1" != -- ]; do
        options+=("$1")
        shift
    done
    shift
    git archive --format=tar HEAD | tar xf - -C "$copy"
    chmod 755 "$copy"
    local -a as_user=()
    if [ "$(id -u)" -eq 0 ]; then
        chown -R zelto-ci "$copy"
        as_user=(runuser -u zelto-ci --)
    fi
    # shellcheck disable=SC2016 # expanded by the shell it starts
    "${as_user[@]}" sh -c 'cd "$1" && TMPDIR=$(mktemp -d) || exit 1
        export TMPDIR
        command=$2
        shift 2
        cmake -S . -B build -DBUILD_TESTING=ON "$@" >/dev/null && cmake --build build >/dev/null &&
            sh -c "$command" >log 2>&1
        status=$?
        ls -A "$TMPDIR" >left
        rmdir "$TMPDIR"
        exit "$status"' sh "$copy" "$1" "${options[@]}" || {
        cat "$copy/log"
        return 1
    }
    [ ! -s "$copy/left" ] || {
        echo "the ordinary user's suite left this behind in its TMPDIR:"
        cat "$copy/left"
        return 1
    }
}

# tests_registered DIR: how many tests ctest finds in the build tree DIR.
tests_registered() {
    ctest --test-dir "$1" -N | sed -n 's/^Total Tests: //p'
}

# late_passed LOG: in the output LOG of the functional suites run with every
# run of the binary starting late, every case passed, or skipped for a
# reason of its own (a root-only case for an ordinary user, a tool that is
# missing), none for starting late.
late_passed() {
    if grep -E '^[0-9]+: ok [0-9]+ .* # skip every run starts ' "$1"; then
        echo "these cases skipped for starting late"
        return 1
    fi
    grep -E 'tests passed' "$1"
}
