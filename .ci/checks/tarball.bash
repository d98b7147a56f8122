# shellcheck shell=bash
# The source tarball builds and passes the functional suite.
tarball() {
    local unpacked
    unpacked=$(mktemp -d)
    tar xzf build/zelto_path-*.tar.gz -C "$unpacked"
    cmake -S "$unpacked"/zelto_path-* -B "$unpacked/build" -DBUILD_TESTING=ON >/dev/null
    cmake --build "$unpacked/build" >/dev/null
    ctest --test-dir "$unpacked/build" -L functional -LE root
    rm -rf "$unpacked"
}
