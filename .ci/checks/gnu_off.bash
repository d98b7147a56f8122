# shellcheck shell=bash
# Every source compiles with the GNU and default extensions off (clang++,
# libc++).
gnu_off() {
    local source
    for source in src/*.cpp; do
        clang++ -std=c++20 -stdlib=libc++ -U_GNU_SOURCE -U_DEFAULT_SOURCE -D_XOPEN_SOURCE=700 \
            -Wall -Wextra -Werror -fsyntax-only "$source"
    done
}
