# shellcheck shell=bash
# late_skips LOG: in the output LOG of the functional suites run with every
# run of the binary starting late, the one case that skips for that alone is
# the one named here, which runs the binary 4,000 times; every other case
# passed, or skipped for a reason of its own (a root-only case for an
# ordinary user, a tool that is missing).
late_skips() {
    sed -nE 's/^[0-9]+: ok [0-9]+ (.*) # skip every run starts .*/\1/p' "$1" |
        diff -u - <(echo "the records of the caches made for thousands of PATHs are hardly ever alike")
    grep -E 'tests passed' "$1"
}

# The functional suites, root cases included, with every run of the binary
# starting two seconds late, as a loaded builder would start it.
late_root() {
    cmake -S . -B build-late -DBUILD_TESTING=ON -DZELTO_LATE_START=2 >/dev/null
    cmake --build build-late >/dev/null
    ctest --test-dir build-late -L functional -V >build-late/late.log 2>&1 || {
        cat build-late/late.log
        return 1
    }
    late_skips build-late/late.log
}

# The same, as an ordinary user.
late_user() {
    local copy
    copy=$(mktemp -d)
    as_ordinary_user "$copy" -DZELTO_LATE_START=2 -- 'ctest --test-dir build -L functional -V'
    late_skips "$copy/log"
    rm -rf "$copy"
}
