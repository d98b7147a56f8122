# shellcheck shell=bash
# The other toolchains, each for what it builds: the cases that need root
# test the system around the binary, not the compiler.
with_clang() {
    CXX=clang++ cmake -S . -B build-clang -DBUILD_TESTING=ON >/dev/null
    cmake --build build-clang >/dev/null
    ctest --test-dir build-clang --output-on-failure -L functional -LE root
}

# clang++ with libc++, statically linked.
with_libcxx() {
    CXX=clang++ CXXFLAGS="-Werror -stdlib=libc++" cmake -S . -B build-libcxx -DZELTO_STATIC=ON \
        -DBUILD_TESTING=ON >/dev/null
    cmake --build build-libcxx >/dev/null
    ctest --test-dir build-libcxx --output-on-failure -L functional -LE root
}

release() {
    cmake --preset release -DBUILD_TESTING=ON >/dev/null
    cmake --build --preset release >/dev/null
    ctest --preset release -L functional -LE root
}

release_musl() {
    cmake --preset release-musl -DBUILD_TESTING=ON >/dev/null
    cmake --build --preset release-musl >/dev/null
    ctest --preset release-musl -L functional -LE root
}
