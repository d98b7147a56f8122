# shellcheck shell=bash
# AddressSanitizer and UndefinedBehaviorSanitizer: every test.
sanitizers() {
    cmake --preset asan -DBUILD_TESTING=ON >/dev/null
    cmake --build --preset asan >/dev/null
    ctest --preset asan
}
