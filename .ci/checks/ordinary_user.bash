# shellcheck shell=bash
# The functional suite as an ordinary user, on a copy of the tree it owns:
# ctest names each root-only case as skipped, and no other case skips.
ordinary_user() {
    local copy
    copy=$(mktemp -d)
    as_ordinary_user "$copy" -- 'ctest --test-dir build -L functional -V'
    sed -nE 's/^[[:space:]]+[0-9]+ - (.*) \(Skipped\)$/\1/p' "$copy/log" | sort >"$copy/skipped"
    ctest --test-dir "$copy/build" -N -L functional |
        sed -nE 's/^ +Test +#[0-9]+: (.*, as root: .*)/\1/p' | sort >"$copy/expected"
    [ -s "$copy/expected" ]
    diff -u "$copy/expected" "$copy/skipped"
    # No other case skipped but the one that starts the binary with no free
    # descriptor, which a dynamic binary's run-time linker needs.
    if grep -E '^[0-9]+: ok [0-9]+ .* # skip' "$copy/log" | grep -v -e ' with no descriptor to open '; then
        echo "these cases skipped for the ordinary user"
        return 1
    fi
    printf '%s cases ran as an ordinary user; ctest named the %s root-only ones as skipped\n' \
        "$(grep -cE '^[0-9]+: (ok|not ok) ' "$copy/log")" "$(wc -l <"$copy/expected")"
    rm -rf "$copy"
}
