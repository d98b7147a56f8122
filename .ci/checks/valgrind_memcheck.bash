# shellcheck shell=bash
# valgrind memcheck, every test, on a dynamically linked build, so that
# memcheck sees every allocation.
valgrind_memcheck() {
    cmake -S . -B build-valgrind -DCMAKE_BUILD_TYPE=RelWithDebInfo -DZELTO_STATIC=OFF \
        -DBUILD_TESTING=ON >/dev/null
    cmake --build build-valgrind >/dev/null
    ZELTO_WRAP="$(command -v valgrind) -q --vgdb=no --leak-check=full --error-exitcode=99" \
        ctest --test-dir build-valgrind --output-on-failure
}
