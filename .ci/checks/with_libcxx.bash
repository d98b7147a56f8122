# shellcheck shell=bash
# The functional suites built with clang++ and libc++ (FreeBSD's library),
# statically linked, the root-only cases left out.
with_libcxx() {
    CXX=clang++ CXXFLAGS="-Werror -stdlib=libc++" cmake -S . -B build-libcxx -DZELTO_STATIC=ON \
        -DBUILD_TESTING=ON >/dev/null
    cmake --build build-libcxx >/dev/null
    ctest --test-dir build-libcxx --output-on-failure -L functional -LE root
}
