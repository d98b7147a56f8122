# shellcheck shell=bash
# shellcheck disable=SC2154 # the README's lines are read by tools.bash
# The README's test line (g++, warnings as errors), as root, in a TMPDIR of
# its own, which must be empty afterwards; and the same line, asking for a
# label that no test has, fails.
readme_test_line() {
    echo "$test_line"
    # Searchable by others, as /tmp is, so that uid 65534 reaches the
    # scratch trees.
    local suite_tmp
    suite_tmp=$(mktemp -d)
    chmod 755 "$suite_tmp"
    (
        export TMPDIR=$suite_tmp
        eval "$test_line"
    )
    left_nothing "$suite_tmp"
    if eval "$test_line -L no-such-label" >build/no-tests.log 2>&1; then
        echo "the test line passed with no test to run"
        return 1
    fi
    grep 'No tests were found' build/no-tests.log
}
