# shellcheck shell=bash
# The plain build with Debian's hardening flags, as a Debian package builds
# it: dynamic, position-independent, with full RELRO and immediate binding,
# the stack protector and fortified calls, and linked against libc alone.
# debhelper adds CPPFLAGS to CXXFLAGS as well: each preprocessor flag must
# still reach each compile line once. An option repeated with another
# argument, which CXXFLAGS does not hold, must reach it as given. blhc finds
# every flag on every compile and link line of the build, the tests'
# programs and libraries included.
hardened() {
    local includes commands compiles hardened=build-hardened/zelto_path
    includes=$(mktemp -d)
    mkdir "$includes/a" "$includes/b"
    mkdir -p build-hardened
    (
        export DEB_BUILD_MAINT_OPTIONS=hardening=+all
        eval "$(dpkg-buildflags --export=sh)"
        # shellcheck disable=SC2153 # dpkg-buildflags sets CPPFLAGS
        local cppflags=$CPPFLAGS
        CXXFLAGS="$CXXFLAGS $cppflags -Werror" \
            CPPFLAGS="$cppflags -isystem $includes/a -isystem $includes/b" \
            cmake -S . -B build-hardened -DCMAKE_BUILD_TYPE=None \
            -DCMAKE_EXPORT_COMPILE_COMMANDS=ON -DCMAKE_VERBOSE_MAKEFILE=ON -DBUILD_TESTING=ON >/dev/null
        # blhc reads a build log that names its architecture as
        # dpkg-buildpackage does.
        printf 'dpkg-buildpackage: info: host architecture %s\n' "$(dpkg --print-architecture)"
        cmake --build build-hardened
    ) >build-hardened/build.log
    blhc --all build-hardened/build.log || {
        echo "blhc: flags missing in the build log above"
        return 1
    }
    # The program's own compile lines.
    commands=$(grep '"command":.*zelto_path.dir' build-hardened/compile_commands.json)
    compiles=$(printf '%s\n' "$commands" | wc -l)
    [ "$compiles" -gt 0 ]
    [ "$(printf '%s\n' "$commands" | grep -c '_FORTIFY_SOURCE.*_FORTIFY_SOURCE')" -eq 0 ]
    [ "$(printf '%s\n' "$commands" | grep -c -- '-D_FORTIFY_SOURCE=')" -eq "$compiles" ]
    [ "$(printf '%s\n' "$commands" |
        grep -c -- "-isystem $includes/a -isystem $includes/b ")" -eq "$compiles" ]
    [ "$(printf '%s\n' "$commands" | grep -c -- "-isystem $includes/a.*-isystem $includes/a")" -eq 0 ]
    rm -r "$includes"
    readelf -hW "$hardened" | grep -qE 'Type: +DYN'
    readelf -dW "$hardened" | grep -qE 'FLAGS_1.* PIE'
    readelf -lW "$hardened" | grep -q ' INTERP '
    readelf -lW "$hardened" | grep -q ' GNU_RELRO '
    readelf -dW "$hardened" | grep -qE '\(FLAGS\).* BIND_NOW|FLAGS_1.* NOW'
    nm -D "$hardened" | grep -q ' U __stack_chk_fail'
    nm -D "$hardened" | grep -qE ' U __[a-z]+_chk'
    [ "$(readelf -dW "$hardened" | sed -n 's/.*(NEEDED).*\[\(.*\)\]/\1/p')" = libc.so.6 ]
    echo "dynamic, PIE, RELRO, BIND_NOW, stack protector, $(nm -D "$hardened" |
        grep -cE ' U __[a-z]+_chk') fortified calls, libc alone, _FORTIFY_SOURCE once and both -isystem options on each of $compiles compile lines"
    ctest --test-dir build-hardened --output-on-failure -L functional -LE root
}
