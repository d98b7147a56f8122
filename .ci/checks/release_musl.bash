# shellcheck shell=bash
# The functional suites on the release-musl preset (static against musl),
# the root-only cases left out.
release_musl() {
    cmake --preset release-musl -DBUILD_TESTING=ON >/dev/null
    cmake --build --preset release-musl >/dev/null
    ctest --preset release-musl -L functional -LE root
}
