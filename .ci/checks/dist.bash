# shellcheck shell=bash
# The release tarball matches the port's distinfo, whatever the user's git
# configuration or the system's attributes file says. It changes the
# system's git attributes for a while: no other step runs meanwhile. Run by
# an ordinary user, it leaves out what needs root (the system's attributes,
# a clone of another user's), and says so.
dist() {
    local hostile kept attributes version
    cmake --build build --target dist
    cmp build/distinfo packaging/freebsd/distinfo
    # From 1.2.4 on, no file in the tarball may be written by its group or
    # others.
    version=$(sed -n 's/^  VERSION //p' CMakeLists.txt)
    if [ "$(printf '%s\n' 1.2.4 "$version" | sort -V | head -n 1)" = 1.2.4 ] &&
        tar tvzf build/zelto_path-*.tar.gz | grep -E '^.{5}w|^.{8}w'; then
        echo "the tarball holds files that others may write"
        return 1
    fi
    hostile=$(mktemp)
    printf '[tar]\n\tumask = user\n[tar "tar.gz"]\n\tcommand = gzip -9cn\n[core]\n\tautocrlf = true\n' \
        >"$hostile"
    rm build/distinfo build/zelto_path-*.tar.gz
    GIT_CONFIG_GLOBAL=$hostile cmake --build build --target dist
    cmp build/distinfo packaging/freebsd/distinfo
    rm "$hostile"
    if [ "$(id -u)" -eq 0 ]; then
        system_attributes_ignored
    else
        echo "dist: not root: the system's attributes file is left as it is, and untried"
    fi
    # A clone's own attributes change what git archive puts in the tarball:
    # dist refuses it in one line, and leaves neither the tarball nor a
    # distinfo.
    kept=$(mktemp -d)
    mv build/zelto_path-*.tar.gz build/distinfo "$kept"
    attributes=$(git rev-parse --git-path info/attributes)
    mkdir -p "$(dirname "$attributes")"
    printf '*.cpp export-ignore\n' >"$attributes"
    if cmake --build build --target dist >"$kept/log" 2>&1; then
        echo "dist recorded a tarball other than the released one"
        return 1
    fi
    rm "$attributes"
    grep '^zelto_path: ' "$kept/log"
    [ "$(grep -c '^zelto_path: ' "$kept/log")" -eq 1 ]
    grep -q "^zelto_path: dist made .*git attributes ($(pwd -P)/.git/info/attributes)" "$kept/log"
    [ ! -e build/distinfo ]
    if ls build/zelto_path-*.tar.gz 2>/dev/null; then
        return 1
    fi
    mv "$kept"/zelto_path-*.tar.gz "$kept/distinfo" build/
    # Run by a user who does not own the clone, which git will not read
    # then, dist says so, and does not call it no git checkout.
    if [ "$(id -u)" -ne 0 ]; then
        echo "dist: not root: a clone of another user's is untried"
        rm -r "$kept"
        return 0
    fi
    chmod 755 "$kept"
    git clone -q . "$kept/clone"
    if (cd "$kept" && runuser -u zelto-ci -- env HOME="$kept" cmake -D source="$kept/clone" \
        -D version="$version" -P "$kept/clone/cmake/dist.cmake") >"$kept/log" 2>&1; then
        echo "dist ran in a clone whose owner git does not trust"
        return 1
    fi
    grep -q 'zelto_path: dist needs git to read' "$kept/log"
    if grep 'no git checkout' "$kept/log"; then
        return 1
    fi
    rm -r "$kept"
}

# system_attributes_ignored: dist makes the recorded tarball though the
# system's attributes file says otherwise. Debian's git reads it from
# /etc/gitattributes: one made for this check alone, and removed however it
# ends; one already there is put back.
system_attributes_ignored() {
    local system_attributes=/etc/gitattributes
    # shellcheck disable=SC2317 # called by the trap below
    restore_attributes() {
        rm -f "$system_attributes"
        [ ! -e "$system_attributes.ci-saved" ] ||
            mv "$system_attributes.ci-saved" "$system_attributes"
    }
    [ ! -e "$system_attributes" ] || mv "$system_attributes" "$system_attributes.ci-saved"
    (
        trap restore_attributes EXIT
        printf '* text eol=crlf\n*.cpp export-ignore\n' >"$system_attributes"
        rm build/distinfo build/zelto_path-*.tar.gz
        cmake --build build --target dist
        cmp build/distinfo packaging/freebsd/distinfo
    )
}
