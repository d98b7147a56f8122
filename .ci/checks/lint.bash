# shellcheck shell=bash
# Format, clang-tidy and the man page.
lint() {
    clang-format --dry-run --Werror src/*.cpp src/*.h tests/*.cpp
    cmake -S . -B build-tidy -DCMAKE_EXPORT_COMPILE_COMMANDS=ON -DBUILD_TESTING=OFF >/dev/null
    clang-tidy --quiet -p build-tidy src/*.cpp 2>/dev/null
    # Every message, style included, but the one for the footer's naming
    # the release it documents, which mandoc would leave to the system.
    local lint
    lint=$(mandoc -Tlint -W all man/zelto_path.1 2>&1 |
        grep -v ':3:5: STYLE: operating system explicitly specified: Os zelto_path ' || true)
    if [ -n "$lint" ]; then
        printf '%s\n' "$lint"
        return 1
    fi
}
