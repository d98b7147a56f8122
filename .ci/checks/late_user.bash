# shellcheck shell=bash
# The functional suites as an ordinary user, with every run of the binary
# starting two seconds late.
late_user() {
    local copy
    copy=$(mktemp -d)
    as_ordinary_user "$copy" -DZELTO_LATE_START=2 -- 'ctest --test-dir build -L functional -V'
    late_passed "$copy/log"
    rm -rf "$copy"
}
