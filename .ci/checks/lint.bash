# shellcheck shell=bash
# Format, clang-tidy, shellcheck over every shell script and bats suite
# (.shellcheckrc names the codes left off), and the man page.
lint() {
    clang-format --dry-run --Werror src/*.cpp src/*.h tests/*.cpp
    local -a scripts
    mapfile -t scripts < <({
        git ls-files '*.bash' '*.bats' '*.sh'
        git ls-files | while read -r file; do
            case $(head -n 1 "$file") in '#!'*sh) printf '%s\n' "$file" ;; esac
        done
    } | sort -u)
    shellcheck -x "${scripts[@]}"
    cmake -S . -B build-tidy -DCMAKE_EXPORT_COMPILE_COMMANDS=ON -DBUILD_TESTING=OFF >/dev/null
    clang-tidy --quiet -p build-tidy src/*.cpp 2>/dev/null
    # Every message, style included, but the one for the footer's naming
    # the release it documents, which mandoc would leave to the system, and,
    # for an ordinary user, who cannot bring it up to date, those that say
    # the system's database of pages is out of date.
    local lint outdated='^$'
    [ "$(id -u)" -eq 0 ] || outdated='^mandoc: outdated mandoc\.db lacks '
    lint=$(mandoc -Tlint -W all man/zelto_path.1 2>&1 |
        grep -v -e ':3:5: STYLE: operating system explicitly specified: Os zelto_path ' \
            -e "$outdated" || true)
    if [ -n "$lint" ]; then
        printf '%s\n' "$lint"
        return 1
    fi
}
