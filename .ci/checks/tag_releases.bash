# shellcheck shell=bash
# packaging/tag-releases, in a fresh clone where git has no identity and no
# system configuration, makes every recorded release's annotated tag at its
# commit; a tag of a release's name that is not annotated, or that points
# elsewhere, stops it, named.
tag_releases() {
    local scratch version commit
    scratch=$(mktemp -d)
    git clone -q . "$scratch/clone"
    # No identity: a HOME of its own, no system configuration, no variables.
    no_identity() {
        (cd "$scratch/clone" && env -i PATH="$PATH" HOME="$scratch" GIT_CONFIG_NOSYSTEM=1 "$@")
    }
    no_identity packaging/tag-releases
    while read -r version commit; do
        case $version in [0-9]*) ;; *) continue ;; esac
        [ "$(no_identity git cat-file -t "v$version")" = tag ]
        [ "$(no_identity git rev-parse "v$version^{commit}")" = "$commit" ]
    done <packaging/releases
    no_identity git tag -d v1.0.0 >/dev/null
    no_identity git tag v1.0.0 "$(sed -n 's/^1\.0\.0 //p' packaging/releases)"
    if no_identity packaging/tag-releases >"$scratch/log" 2>&1; then
        echo "tag-releases took a tag that is not annotated"
        return 1
    fi
    grep -q 'the tag v1.0.0 is not annotated' "$scratch/log"
    rm -rf "$scratch"
}
