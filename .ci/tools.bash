# shellcheck shell=bash
# Installs what a clean machine lacks, and sets up what the checks share:
# the ordinary user zelto-ci, warnings as errors, and the README's lines.
# Run by an ordinary user, it changes nothing on the machine: it names the
# packages that are missing, for root to install, and stops; the checks then
# run as that user, and those that need root say what they leave out.

step "tools"
packages=(bats binutils blhc clang clang-format clang-tidy cmake coreutils dosfstools dpkg-dev e2fsprogs
          fakeroot fusefat g++ git libc++-dev libc++abi-dev mandoc manpages-dev mount musl-tools nodejs
          passwd python3 shellcheck strace util-linux valgrind)
missing=()
for package in "${packages[@]}"; do
    dpkg-query -W -f='${Status}' "$package" 2>/dev/null | grep -q 'install ok installed' ||
        missing+=("$package")
done
if [ "${#missing[@]}" -gt 0 ] && [ "$(id -u)" -ne 0 ]; then
    echo "missing: ${missing[*]}; as root: apt-get install ${missing[*]}"
    exit 1
fi
if [ "${#missing[@]}" -gt 0 ]; then
    echo "installing ${missing[*]}"
    for attempt in 1 2 3; do
        apt-get update -qq &&
            DEBIAN_FRONTEND=noninteractive apt-get install -y -qq "${missing[@]}" >/dev/null &&
            break
        [ "$attempt" -lt 3 ] || exit 1
        sleep 10
    done
fi
# mandoc checks cross-references against its database of installed pages,
# which packages installed since it was made leave out of date.
if [ "$(id -u)" -eq 0 ]; then
    makewhatis /usr/share/man
    id zelto-ci >/dev/null 2>&1 || useradd --system --no-create-home --shell /bin/sh zelto-ci
fi
export CXXFLAGS=-Werror
# The README's test line and run line, which the checks use.
# shellcheck disable=SC2034
test_line=$(grep -m1 '^cmake -S \. -B build .*ctest' README.md)
# shellcheck disable=SC2034
run_line=$(grep -m1 '^cmake -S \. -B build && .*zelto_path$' README.md)

