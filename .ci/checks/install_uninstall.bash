# shellcheck shell=bash
# Install, and uninstall what the last install wrote: one installation in
# the configured prefix, under a DESTDIR; then another to a prefix, another
# to a DESTDIR, and another to a DESTDIR relative to where install runs,
# given at install time. Uninstalling each of those must remove it alone,
# with no file and no project directory left, and the first must stay whole.
install_uninstall() {
    local live other prefix way left
    live=$(mktemp -d)
    other=$(mktemp -d)
    DESTDIR=$live cmake --install build >/dev/null
    prefix=$(sed -n 's/^CMAKE_INSTALL_PREFIX:PATH=//p' build/CMakeCache.txt)
    test -x "$live$prefix/bin/zelto_path"
    test -f "$live$prefix/share/man/man1/zelto_path.1"
    (cd "$live" && find . ! -type d | sort) >"$live.files"
    for way in prefix destdir relative; do
        case $way in
        prefix) cmake --install build --prefix "$other/opt" >/dev/null ;;
        destdir) DESTDIR=$other cmake --install build >/dev/null ;;
        relative) (cd "$other" && DESTDIR=stage cmake --install "$OLDPWD/build" >/dev/null) ;;
        esac
        [ -n "$(find "$other" ! -type d)" ]
        cmake --build build --target uninstall >/dev/null
        left=$(find "$other" ! -type d -o -name zelto_path)
        [ -z "$left" ] || {
            printf 'uninstalling the install to a %s given at install time left:\n%s\n' "$way" "$left"
            return 1
        }
        (cd "$live" && find . ! -type d | sort) | diff -u "$live.files" -
    done
    cmake --build build --target uninstall 2>&1 | grep 'nothing was installed from'
    cmp build/zelto_path "$live$prefix/bin/zelto_path"
    rm -rf "$live" "$live.files" "$other"
}
