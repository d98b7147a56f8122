# shellcheck shell=bash
# The functional suites on the release preset (optimised, static against the
# system's libc), the root-only cases left out.
release() {
    cmake --preset release -DBUILD_TESTING=ON >/dev/null
    cmake --build --preset release >/dev/null
    ctest --preset release -L functional -LE root
}
