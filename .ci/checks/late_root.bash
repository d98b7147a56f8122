# shellcheck shell=bash
# The functional suites, root cases included, with every run of the binary
# starting two seconds late, as a loaded builder would start it.
late_root() {
    cmake -S . -B build-late -DBUILD_TESTING=ON -DZELTO_LATE_START=2 >/dev/null
    cmake --build build-late >/dev/null
    ctest --test-dir build-late -L functional -V >build-late/late.log 2>&1 || {
        cat build-late/late.log
        return 1
    }
    late_passed build-late/late.log
}
