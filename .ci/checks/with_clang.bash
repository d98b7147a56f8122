# shellcheck shell=bash
# The functional suites built with clang++. The cases that need root test
# the system around the binary, not the compiler, and are left out.
with_clang() {
    CXX=clang++ cmake -S . -B build-clang -DBUILD_TESTING=ON >/dev/null
    cmake --build build-clang >/dev/null
    ctest --test-dir build-clang --output-on-failure -L functional -LE root
}
