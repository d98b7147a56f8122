# shellcheck shell=bash
# The FreeBSD port's configure, as its framework makes it from the
# Makefile: the normal one turns the tests off and says nothing of them; the
# test step's turns them on, and its test target fails where it finds none.
port() {
    local makefile=packaging/freebsd/Makefile dir off option testing
    local -a options=()
    dir=$(mktemp -d)
    off=$(sed -n 's/^CMAKE_OFF=[[:space:]]*//p' "$makefile")
    for option in $off; do
        options+=("-D$option:BOOL=OFF")
    done
    printf '%s\n' "${options[@]}" | grep -qx -- '-DBUILD_TESTING:BOOL=OFF'
    cmake -S . -B "$dir/normal" "${options[@]}" >"$dir/log"
    if grep -i 'tests need\|bats' "$dir/log"; then
        return 1
    fi
    [ "$(tests_registered "$dir/normal")" -eq 0 ]
    testing=$(sed -n '/^CMAKE_TESTING_ARGS=/,/[^\\]$/p' "$makefile" |
        sed 's/^CMAKE_TESTING_ARGS=//; s/\\$//' | tr '\n\t' '  ')
    # shellcheck disable=SC2016 # the port's make variable, as the Makefile writes it
    testing=${testing//'${PYTHON_CMD}'/$(command -v python3)}
    # shellcheck disable=SC2086
    cmake -S . -B "$dir/test" "${options[@]}" $testing -DBUILD_TESTING:BOOL=ON >/dev/null
    [ "$(tests_registered "$dir/test")" -gt 0 ]
    grep -q -- 'ctest .*--no-tests=error' "$dir/test/Makefile"
    rm -rf "$dir"
}
