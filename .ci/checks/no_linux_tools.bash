# shellcheck shell=bash
# The functional suite with strace and setpriv out of reach: every command
# on PATH but those, as the tests would find them on FreeBSD. The plain
# build is dynamic, and its run-time linker cannot start without a free
# descriptor: that case skips too, and the strace cases cover it.
# Searchable by others: the cases run as uid 65534 reach cat through it.
no_linux_tools() {
    local shadow
    shadow=$(shadow_path strace setpriv)
    PATH=$shadow ctest --test-dir build -L functional -V >"$shadow.log" 2>&1 || {
        cat "$shadow.log"
        return 1
    }
    sed -nE 's/^[0-9]+: ok [0-9]+ (.*) # skip .*/\1/p' "$shadow.log" | sort >"$shadow.skipped"
    sort >"$shadow.expected" <<'SKIPS'
a call that fails while the cache is stored costs only the cache, and leaves no file
a directory on the way swapped for another user's while the run walks to it is not entered
a file put in the cache's place after it was found is not judged in its stead
a HOME re-pointed between its walk and the run's change into it gets no cache
a fresh run walks HOME, opens the cache, stats each component once, and reads no directory
a read that fails midway is printed, said to be short, not cached, and read again next time
a replay whose read fails part way says so, and prints nothing twice
a slow scan keeps no record of a directory changed past its reach, which the record cannot show
a file left at the temporary name a run tries first does not keep its cache from being written
a rebuild draws the name hash's key from the system once
a signal while the cache is stored acts once the new cache is in place
each rebuild names its temporary file anew
memory running out while a directory is opened ends the run
the first newer component ends the test
with no descriptor to open a directory, the listing is printed, said to be short, and not cached
SKIPS
    # For an ordinary user, the root-only cases among them skip before their
    # suite is read, saying they need root, not strace.
    if [ "$(id -u)" -ne 0 ]; then
        ctest --test-dir build -N -L root | sed -nE 's/^ +Test +#[0-9]+: .*, as root: (.*)/\1/p' >"$shadow.root"
        grep -vxF -f "$shadow.root" "$shadow.expected" >"$shadow.user" || true
        mv "$shadow.user" "$shadow.expected"
        rm "$shadow.root"
    fi
    diff -u "$shadow.expected" "$shadow.skipped"
    printf '%s cases ran, the expected %s skipped\n' \
        "$(grep -cE '^[0-9]+: (ok|not ok) ' "$shadow.log")" "$(wc -l <"$shadow.expected")"
    rm -rf "$shadow" "$shadow.log" "$shadow.skipped" "$shadow.expected"
}
