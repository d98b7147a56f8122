# shellcheck shell=bash
# CHANGELOG.md parses with the Keep a Changelog parser (npm's
# keep-a-changelog 3), holds every release that packaging/releases records,
# and loses nothing in a round trip through the parser.
changelog() {
    local modules attempt
    modules=$(mktemp -d)
    for attempt in 1 2 3; do
        npm install --prefix "$modules" --no-save --no-audit --no-fund --silent keep-a-changelog@3 &&
            break
        [ "$attempt" -lt 3 ] || return 1
        sleep 10
    done
    node .ci/changelog.mjs CHANGELOG.md packaging/releases "$modules/node_modules"
    rm -rf "$modules"
}
