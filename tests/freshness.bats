#!/usr/bin/env bats
# When the cache is replayed and when the listing is rebuilt.

# shellcheck source=tests/common.bash
. "$BATS_TEST_DIRNAME/common.bash"

# A cache that no rebuild would write, so that a replay shows, dated after
# every change a test makes.
replayable_cache() {
    printf 'replayed\n' >"$cache"
    at "$LATER" "$cache"
}

@test "no cache: the listing is rebuilt and stored" {
    mkexe "$T/bin" tool
    path=$T/bin
    zp
    expect_lines tool
    printf 'tool\n' | cmp - "$cache"
}

@test "the cache is replayed unless a component is newer by a whole second" {
    mkexe "$T/bin" tool
    path=$T/bin:$(sysdir)
    ago=$(($(date -u +%s) - 30))
    # The cache's second (LATER, after every change the case makes, or 30 s
    # ago), the component's mtime in seconds and a fraction after it (the
    # cache's own fraction is .5, which records nothing), a program added to
    # the component first, or -, and whether the cache replays. The cache
    # dated 30 s ago is stale though the component's mtime is set back
    # before it: its change time, which no one can set back, is now.
    while read -r cached seconds fraction added replays; do
        cached=${cached/later/$LATER}
        cached=${cached/ago/$ago}
        replayable_cache
        [ "$added" = - ] || mkexe "$T/bin" "$added"
        at "$cached.5" "$cache"
        at "$((cached + seconds)).$fraction" "$T/bin"
        zp
        if [ "$replays" = yes ]; then
            expect_lines replayed
        else
            # shellcheck disable=SC2086 # no word where nothing was added
            expect_lines ${added#-} cat tool
        fi
        rm -f "$T/bin/$added"
    done <<-'CASES'
		later -50 0 - yes
		later 0 0 - yes
		later 0 9 - yes
		later 1 0 - no
		later 5000 0 - no
		ago -1000 0 added no
	CASES
}

@test "a command installed right after a rebuild is listed by the next run" {
    mkexe "$T/bin" tool
    path=$T/bin:$(sysdir)
    # From the start of a second, so that the rebuild and the install fall
    # within the same one, where a cache dated when it was written would
    # still count as fresh.
    "$PYTHON" -S -c 'import time; time.sleep(1 - time.time() % 1)'
    zp
    expect_lines cat tool
    mkexe "$T/bin" installed
    zp
    expect_lines cat installed tool
    cmp "$T/out" "$cache"
}

@test "a rebuild dates its cache in the odd second before the even one its scan began in, or one earlier near a second's start" {
    mkexe "$T/bin" tool
    path=$T/bin
    # The second the run's clock reads, as an offset from an even second E
    # and its fraction; the second its cache is dated in, as an offset from
    # E. Within a twentieth of a second of a second's start, a file system's
    # clock may still show the second before.
    even=$((OLD + 1000 * 2))
    while read -r seconds fraction dated; do
        rm -f "$cache"
        at_clock "$((even + seconds)).$fraction" zp
        expect_lines tool
        # A binary that the preloaded clock does not reach dates its cache now.
        [ "$(mtime "$cache")" -lt "$((even + 100))" ] ||
            skip "this binary takes no preloaded clock"
        [ "$(mtime "$cache")" -eq "$((even + dated))" ]
    done <<-'CASES'
		0 005000000 -3
		0 049999999 -3
		0 050000000 -1
		0 999999999 -1
		1 000000000 -1
		1 500000000 -1
		2 010000000 -1
		2 060000000 1
		3 999999999 1
	CASES
}

# mark_cache: replaces the cache's content with "replayed", keeping its time
# to the nanosecond, so that a run that replays it shows.
mark_cache() {
    "$PYTHON" -S - "$cache" <<-'PY'
		import os, sys
		status = os.stat(sys.argv[1])
		with open(sys.argv[1], "wb") as f:
		    f.write(b"replayed\n")
		os.utime(sys.argv[1], ns=(status.st_atime_ns, status.st_mtime_ns))
	PY
}

@test "after a settled rebuild an unchanged PATH replays the cache" {
    mkexe "$T/a" one
    mkexe "$T/b" two
    : >"$T/file"
    # Each kind of component: read, missing, no directory, read already.
    path=$T/a:$T/missing:$T/file:$T/b:$T/a:$(sysdir)
    at "$OLD" "$T/a" "$T/b" "$T/file"
    settled zp
    expect_lines cat one two
    mark_cache
    for _ in 1 2; do
        zp
        expect_lines replayed
    done
}

# record_case CASE: a tree for CASE, every directory in it older than any
# cache, and the PATH to rebuild with ($before) and to run with once CASE's
# change is made ($after).
record_case() {
    local d=$T/$1
    case $1 in
    gained | deleted)
        mkexe "$d/a" one
        mkexe "$d/b" two
        # gained: b joins PATH after the rebuild; deleted: b goes.
        before=$d/a:$d/b after=$d/a:$d/b
        [ "$1" = deleted ] || before=$d/a ;;
    repointed)
        mkexe "$d/v1" old
        mkexe "$d/v2" new
        ln -s v1 "$d/current"
        before=$d/current after=$d/current ;;
    profile)
        # A store that dates everything in 1970, reached through a link.
        mkexe "$d/store/aaa-old/bin" old
        mkexe "$d/store/bbb-new/bin" new
        ln -s store/aaa-old "$d/profile"
        before=$d/profile/bin after=$d/profile/bin ;;
    set_back | clock_ahead | same_tick)
        mkexe "$d/a" one
        before=$d/a after=$d/a ;;
    esac
    local directories
    mapfile -t directories < <(find "$d" -type d)
    at "$OLD" "${directories[@]}"
    if [ "$1" = profile ]; then
        mapfile -t directories < <(find "$d/store" -type d)
        at 1 "${directories[@]}"
    fi
    before=$before:$T/sys after=$after:$T/sys
}

# record_change CASE: the change.
record_change() {
    local d=$T/$1
    case $1 in
    gained) ;;
    deleted) rm -r "$d/b" ;;
    repointed) ln -s -f -n v2 "$d/current" ;;
    profile) ln -s -f -n store/bbb-new "$d/profile" ;;
    set_back)
        mkexe "$d/a" two
        at "$OLD" "$d/a" ;;
    clock_ahead)
        # As if the clock had run an hour ahead when the cache was written.
        date_cache "$(($(mtime "$cache") + 3600))"
        mkexe "$d/a" two ;;
    same_tick)
        # As if a's last change had come within the clock tick in which the
        # scan looked at it, its change time left as recorded: the cache is
        # then dated before the second of that change.
        date_cache "$(($(ctime "$d/a") - 1))" ;;
    esac
}

@test "a cache is read again when what it records changes, whatever the times say" {
    records_kept
    sysdir >/dev/null
    cases="gained deleted repointed profile set_back clock_ahead same_tick"
    declare -A before_of after_of
    for case in $cases; do
        record_case "$case"
        before_of[$case]=$before after_of[$case]=$after
    done
    # The listing each case must print after its change.
    declare -A listed=([gained]="cat one two" [deleted]="cat one" [repointed]="cat new"
        [profile]="cat new" [set_back]="cat one two" [clock_ahead]="cat one two"
        [same_tick]="cat one")
    failed=
    for case in $cases; do
        rm -f "$cache"
        path=${before_of[$case]}
        settled zp
        mark_cache
        zp
        expect_lines replayed
        record_change "$case"
        path=${after_of[$case]}
        zp
        # shellcheck disable=SC2086 # the names listed, a word each
        if ! expect_lines ${listed[$case]} || ! cmp "$T/out" "$cache"; then
            failed="$failed $case"
        fi
    done
    [ -z "$failed" ] || {
        echo "failed:$failed"
        return 1
    }
}

@test "a scan that outlasts the record's reach keeps its record for its own user and PATH" {
    records_kept
    mkexe "$T/a" one
    mkexe "$T/b" two
    mkexe "$T/ahead" later
    sysdir >/dev/null
    at "$OLD" "$T/a" "$T/b"
    # A directory dated a minute ahead of the clock, as one that ran ahead
    # leaves it, changed no more recently for that: it is left to the record,
    # which the slow scan keeps.
    now=$(date -u +%s)
    at "$((now + 60))" "$T/ahead"
    # The scan ends twelve seconds after it began, longer than the reach of
    # the record allows for; it begins after every change made so far.
    path=$T/a:$T/ahead:$T/sys
    at_clock "$((now + 4)).5,$((now + 16)).5" zp
    expect_lines cat later one
    mark_cache
    cp -p "$cache" "$T/slow"
    # Who runs with which PATH directories after it, and what that run must
    # print. Another user is root's uid 65534, in a home of its own that
    # holds the cache as if it were its own; an ordinary user has none to be.
    while read -r runner dirs listed; do
        if [ "$runner" = other ] && ! is_root; then
            continue
        fi
        path=
        for dir in ${dirs//,/ }; do
            path=$path$T/$dir:
        done
        path=$path$T/sys
        if [ "$runner" = other ]; then
            home=$T/other cache=$T/other/.zelto_cache
            mkdir -p "$home"
            cp -p "$T/slow" "$cache"
            chown -R 65534:65534 "$home"
            zp_as_user
        else
            cp -p "$T/slow" "$cache"
            zp
        fi
        # shellcheck disable=SC2086 # the names listed, a word each
        expect_lines $listed
    done <<-'CASES'
		self a,ahead replayed
		self b cat two
		other a,ahead cat later one
	CASES
}

@test "a directory changed past the reach of a long scan keeps the cache from being written, and the run says so" {
    mkexe "$T/a" one
    mkdir "$T/b"
    sysdir >/dev/null
    printf 'old\n' >"$cache"
    at "$OLD" "$T/a" "$cache"
    # The scan ends twelve seconds after it began; b was changed at its
    # end, past the reach of the record, as far as times show.
    now=$(date -u +%s)
    at "$((now + 12))" "$T/b"
    path=$T/a:$T/b:$T/sys
    at_clock "$now.5,$((now + 12)).5" zp
    expect_said 0 "cache not written: a directory changed during a long scan: $T/b" cat one
    printf 'old\n' | cmp - "$cache"
}

# bats test_tags=root,host
@test "a slow scan keeps no record of a directory changed past its reach, which the record cannot show" {
    records_kept
    require_strace
    # d keeps whole seconds: a change made in the second in which the scan
    # looked at it leaves the change time that the record holds.
    mount_image "$T/seconds" seconds
    mkdir "$T/seconds/d"
    # The programs to add to d, linked in from the same file system.
    mkexe "$T/seconds/staged" first second
    mkexe "$T/a" one
    path=$T/seconds/d:$T/a:$(sysdir)
    printf 'old\n' >"$cache"
    at "$OLD" "$cache"
    # The scan began twenty seconds ago, as its clock says, and ends a
    # minute from now: longer than the record's reach, past which d changes.
    now=$(date -u +%s)
    clock=$((now - 20)).5,$((now + 60)).5
    read -r call number < <(at_clock "$clock" open_call '/seconds/d", O_RDONLY')
    [ -n "$number" ]
    for attempt in 1 2 3; do
        rm -f "$T/trace" "$T/seconds/d"/*
        # The run is stopped once it has opened d, and d is changed just
        # after a second begins; it is stopped again once it has read d and
        # opened the next, and d is changed again, within the same second
        # however slow the machine, as nothing runs between the two but the
        # run's own few calls.
        in_own_group at_clock "$clock" held_run "$call" "$number..$((number + 1))"
        seconds=$("$PYTHON" -S - "$T/trace" "$T/seconds/staged" "$T/seconds/d" <<-'PY'
			import os, signal, sys, time
			trace, staged, d = sys.argv[1:]
			def stopped(count):
			    """The run's process, once the trace shows it stopped count times."""
			    deadline = time.monotonic() + 60
			    while time.monotonic() < deadline:
			        try:
			            with open(trace) as f:
			                stops = [line for line in f if "stopped by SIGSTOP" in line]
			        except FileNotFoundError:
			            stops = []
			        if len(stops) >= count:
			            return int(stops[count - 1].split()[0])
			        time.sleep(0.005)
			    sys.exit("the run was never seen stopped a %s time, after opening d; it was ended after a minute"
			             % ("first" if count == 1 else "second"))
			def add(name, pid):
			    os.link(os.path.join(staged, name), os.path.join(d, name))
			    second = os.stat(d).st_mtime_ns // 10**9
			    os.kill(pid, signal.SIGCONT)
			    return second
			pid = stopped(1)
			t = time.time()
			time.sleep(int(t) + 1.01 - t)
			first = add("first", pid)
			print(first, add("second", stopped(2)))
		PY
        ) || {
            end_group
            return 1
        }
        wait "$group"
        status=$(cat "$T/status")
        read -r first second <<<"$seconds"
        [ "$first" != "$second" ] || break
        [ "$attempt" -lt 3 ] || {
            echo "the two changes fell in two seconds in every attempt: $seconds"
            return 1
        }
    done
    expect_said 0 "cache not written: a directory changed during a long scan: $T/seconds/d" \
        cat first one
    printf 'old\n' | cmp - "$cache"
    zp
    expect_lines cat first one second
}

# home_on TYPE: HOME on a file system of TYPE (see mount_image), and a PATH of
# an old directory holding tool, and cat.
home_on() {
    mount_image "$T/$1" "$1"
    home=$T/$1/home cache=$T/$1/home/.zelto_cache
    mkdir "$home"
    mkexe "$T/bin" tool
    path=$T/bin:$(sysdir)
    at "$OLD" "$T/bin"
}

# bats test_tags=root,host
@test "a cache on a file system that keeps whole seconds is dated before its scan" {
    home_on seconds

    # No record: while nothing changes, the cache replays.
    settled zp
    expect_lines cat tool
    [ "$(nanoseconds "$cache")" -eq 0 ]
    mark_cache
    zp
    expect_lines replayed

    # A program installed in the very second of the rebuild.
    rm "$cache"
    next_second
    zp
    mkexe "$T/bin" two
    zp
    expect_lines cat tool two

    # A program added, and the directory's time set back as tar and rsync -t
    # do: its change time still shows it.
    mkexe "$T/bin" three
    at "$OLD" "$T/bin"
    zp
    expect_lines cat three tool two
}

# ahead DIR: DIR, one of whose times lies far ahead of the clock, is read
# once, and then its cache replays until DIR changes.
ahead() {
    path=$1:$(sysdir)
    settled zp
    mark_cache
    zp
    expect_lines replayed || return 1
    mkexe "$1" added
    zp
    grep -qx added "$T/out" || {
        echo "the program added is not listed"
        return 1
    }
    cmp "$T/out" "$cache"
}

@test "a modification time far ahead of the clock does not make every run rebuild" {
    records_kept
    mkexe "$T/bin" one
    at "$(($(date -u +%s) + 3600))" "$T/bin"
    ahead "$T/bin"
}

# bats test_tags=root,host
@test "a change time far ahead of the clock does not make every run rebuild" {
    records_kept
    require debugfs "the change time is set in an ext4 image with debugfs"
    # As a clock that ran ahead, and was corrected, leaves it behind.
    mount_image "$T/image" ext4
    mkexe "$T/image/bin" one
    at "$OLD" "$T/image/bin"
    umount "$T/image"
    mounted=
    debugfs -w -R "set_inode_field /bin ctime @$(($(date -u +%s) + 3600))" "$T/image.image" \
        >/dev/null 2>&1
    mount -o loop "$T/image.image" "$T/image"
    mounted=$T/image
    [ "$(ctime "$T/image/bin")" -gt "$(($(date -u +%s) + 3000))" ]
    ahead "$T/image/bin"
}

@test "a file put in the cache's place after it was found is not judged in its stead" {
    require_strace
    mkexe "$T/bin" tool
    path=$T/bin:$(sysdir)
    at "$OLD" "$T/bin"
    # Found: a stale cache. Put in its place before it is opened: a fresh one.
    printf 'old\n' >"$cache"
    read -r call number < <(hold_point '"\.zelto_cache", O_RDONLY')
    [ -n "$number" ]
    printf 'old\n' >"$cache"
    at "$OLD" "$cache"
    printf 'replayed\n' >"$T/fresh"
    at "$LATER" "$T/fresh"
    # Once the cache has been found by name, just before it is opened.
    zp_held "$call" "$number" mv "$T/fresh" "$cache"
    expect_lines cat tool
}

@test "a cache that others may write is rebuilt, one they may only read is made private as it is replayed; a second name changes nothing" {
    mkexe "$T/bin" tool
    path=$T/bin:$(sysdir)
    at "$OLD" "$T/bin"
    # The cache's bits, whether another name links to it, whether it is
    # replayed, and its bits after the run. Each is the user's own, dated in
    # whole seconds after PATH.
    while IFS='|' read -r bits linked replays after; do
        rm -f "$cache" "$T/second"
        replayable_cache
        chmod "$bits" "$cache"
        [ "$linked" = no ] || ln "$cache" "$T/second"
        zp
        if [ "$replays" = yes ]; then
            expect_lines replayed
        else
            expect_lines cat tool
            cmp "$T/out" "$cache"
        fi
        [ "$(mode "$cache")" = "$after" ]
    done <<-'CASES'
		600|no|yes|600
		400|no|yes|400
		700|no|yes|700
		644|no|yes|600
		640|no|yes|600
		604|no|yes|600
		601|no|yes|600
		755|no|yes|600
		644|yes|yes|600
		666|no|no|600
		664|no|no|600
		646|no|no|600
	CASES
    # A cache that a run made, then left readable by all by its user's chmod,
    # is replayed as it was made, and made private: not rebuilt, and nothing
    # said.
    rm -f "$cache" "$T/second"
    settled zp
    expect_lines cat tool
    chmod 644 "$cache"
    made=$(identity "$cache")
    zp
    expect_lines cat tool
    [ "$(mode "$cache")" = 600 ]
    [ "$(identity "$cache")" = "$made" ]
}

@test "a cache that cannot be made private is replayed all the same, and nothing is said" {
    mkexe "$T/bin" tool
    path=$T/bin:$(sysdir)
    at "$OLD" "$T/bin"
    # As on FAT through FUSE, where no mode can be set: a fresh cache that
    # its group and others may read is replayed by every run, and stays as
    # readable as it was.
    replayable_cache
    chmod 644 "$cache"
    for run in 1 2 3; do
        preloaded "${ZELTO_MODELESS_LIB:-}" -- zp
        expect_lines replayed || {
            echo "run $run"
            return 1
        }
        [ "$(mode "$cache")" = 644 ]
    done
    # A cache rebuilt there is kept, and the runs after it replay it: the
    # file stays the one the rebuild made.
    rm "$cache"
    preloaded "${ZELTO_MODELESS_LIB:-}" -- zp
    expect_lines cat tool
    cmp "$T/out" "$cache"
    date_cache "$LATER"
    chmod 644 "$cache"
    made=$(identity "$cache")
    for run in 2 3; do
        preloaded "${ZELTO_MODELESS_LIB:-}" -- zp
        expect_lines cat tool || {
            echo "run $run"
            return 1
        }
        [ "$(identity "$cache")" = "$made" ]
    done
}

# bats test_tags=root,host
@test "a cache that others may read on a read-only file system is replayed, and nothing is said" {
    mkexe "$T/bin" tool
    path=$T/bin:$(sysdir)
    at "$OLD" "$T/bin"
    mount_image "$T/ro" tmpfs
    home=$T/ro cache=$T/ro/.zelto_cache
    replayable_cache
    chmod 644 "$cache"
    mount -o remount,ro "$T/ro" 2>/dev/null || skip "this tmpfs cannot be mounted again read-only"
    zp
    expect_lines replayed
    [ "$(mode "$cache")" = 644 ]
}

@test "a replay prints the file it judged, though another is renamed over its name" {
    mkexe "$T/bin" tool
    # A cat that waits, once started, until the test says go.
    mkdir "$T/cat"
    printf '#!/bin/sh\n: >"%s/started"\nwhile [ ! -e "%s/go" ]; do %s 0.01; done\nexec %s "$@"\n' \
        "$T" "$T" "$(command -v sleep)" "$(command -v cat)" >"$T/cat/cat"
    chmod 755 "$T/cat/cat"
    at "$OLD" "$T/bin" "$T/cat"
    path=$T/cat:$T/bin
    printf 'judged\n' >"$cache"
    at "$LATER" "$cache"
    printf 'renamed\n' >"$T/other"
    (
        zp
        echo "$status" >"$T/status"
    ) &
    wait_for "$T/started" "the replay's cat to start" || {
        : >"$T/go"
        wait $!
        return 1
    }
    mv "$T/other" "$cache"
    : >"$T/go"
    wait $!
    status=$(cat "$T/status")
    expect_lines judged
}

@test "a replay's cat holds the cache as its standard input, and no other descriptor of the run's" {
    mkexe "$T/bin" tool
    # A cat that prints its standard input, and says on standard error which
    # of its other descriptors is the cache, or a directory on HOME's way.
    mkdir "$T/cat"
    cat >"$T/cat/cat" <<-EOF
		#!$PYTHON
		import os, sys
		def identity(status):
		    return status.st_dev, status.st_ino
		ways, path = set(), "$home"
		while True:
		    ways.add(identity(os.stat(path)))
		    if path == "/":
		        break
		    path = os.path.dirname(path)
		cache = identity(os.stat("$cache"))
		if identity(os.fstat(0)) != cache:
		    print("the standard input is not the cache", file=sys.stderr)
		for fd in range(3, 1024):
		    try:
		        found = identity(os.fstat(fd))
		    except OSError:
		        continue
		    if found == cache or found in ways:
		        print("descriptor %d is left open" % fd, file=sys.stderr)
		sys.stdout.buffer.write(sys.stdin.buffer.read())
	EOF
    chmod 755 "$T/cat/cat"
    at "$OLD" "$T/bin" "$T/cat"
    path=$T/cat:$T/bin
    replayable_cache
    zp
    expect_lines replayed
    # The cache opened as the standard input itself, which was closed.
    replayable_cache
    status=0
    wrap_words
    env -i HOME="$home" PATH="$path" "${wrap[@]}" "$ZELTO_BIN" <&- >"$T/out" 2>"$T/err" ||
        status=$?
    expect_lines replayed
}

@test "a cache that is no regular file is rebuilt, however new" {
    mkexe "$T/bin" tool
    path=$T/bin:$(sysdir)
    at "$OLD" "$T/bin"

    # cat would wait for ever on a FIFO. Each is dated after PATH, in whole
    # seconds, so that a run that judged it would find it fresh.
    mkfifo "$cache"
    at "$LATER" "$cache"
    bounded zp
    expect_lines cat tool
    [ -p "$cache" ]

    rm "$cache"
    mkdir "$cache"
    at "$LATER" "$cache"
    zp
    expect_said 0 "cache not written: a directory is in its place: $cache" cat tool
    [ -d "$cache" ]
}

@test "a replay runs cat from an absolute PATH component only" {
    # A cat in the home, where an empty or relative component would find it.
    mkdir "$home/bin"
    printf '#!/bin/sh\necho planted\n' >"$home/cat"
    cp "$home/cat" "$home/bin/cat"
    chmod 755 "$home/cat" "$home/bin/cat"
    sys=$(sysdir)
    at "$OLD" "$home/bin"
    for path in ":$sys" "bin:$sys" ".:$sys"; do
        replayable_cache
        zp
        expect_lines replayed
    done
}

@test "a replay prints the cache's bytes unchanged" {
    path=$(sysdir)
    printf 'no newline at the end\n\n\xff\x01 x' >"$cache"
    at "$LATER" "$cache"
    zp
    cmp "$cache" "$T/out"
    [ "$status" -eq 0 ]
}

@test "a missing component is ignored until it appears newer" {
    path=$T/later:$(sysdir)
    replayable_cache
    zp
    expect_lines replayed

    mkexe "$T/later" fresh
    at "$((LATER + 1))" "$T/later"
    zp
    expect_lines cat fresh
}

@test "a component that is a file counts with its own time" {
    : >"$T/file"
    path=$T/file:$(sysdir)
    replayable_cache
    at "$OLD" "$T/file"
    zp
    expect_lines replayed
    at "$((LATER + 200))" "$T/file"
    zp
    expect_lines cat
}

@test "a relative component is dated in HOME, not where the run starts" {
    mkdir "$home/rel" "$T/rel"
    path=rel:$(sysdir)
    replayable_cache
    at "$OLD" "$home/rel"
    at "$((LATER + 5000))" "$T/rel"
    cd "$T"
    zp
    expect_lines replayed

    at "$((LATER + 5000))" "$home/rel"
    zp
    expect_lines cat
}

@test "a PATH with no component finds any cache fresh" {
    for path in "" ":" ":::"; do
        printf 'old\n' >"$cache"
        at "$OLD" "$cache"
        # No cat is found along such a PATH: the run prints the cache itself.
        zp
        expect_lines old
        printf 'old\n' | cmp - "$cache"
        [ "$(mtime "$cache")" -eq "$OLD" ]
    done
}

# traced_run: runs the binary under strace; the calls it makes itself, from
# the opening of the root, where its walk of HOME begins, to the exec of cat,
# go to $T/calls, one "call "path"" or "call descriptor ..." a line, an open
# with the descriptor it gives, and a status that follows no link as lstat;
# the four calls just before the root's opening go to $T/first, by name.
traced_run() {
    zp_strace \
        -e trace=%stat,%fstat,%file,getdents64,execve,getuid,geteuid,getgid,getegid,getgroups,fcntl,dup2,dup3
    local root='^open(at)?\((AT_FDCWD, )?"/", '
    sed -E 's/^[0-9]+ +//' "$T/trace" | grep -E -B 4 -m 1 "$root" | sed -n '1,4s/(.*//p' >"$T/first"
    sed -E 's/^[0-9]+ +//' "$T/trace" | sed -E -n "\\%$root%,\\%execve\\(\".*/cat\"%p" | grep -v execve |
        sed -E '/AT_SYMLINK_NOFOLLOW/s/^[a-z0-9_]+\(([A-Z_]+|[0-9]+), ("[^"]*").*/lstat \2/
            s/^(newfstatat|fstatat64|statx)\(([0-9]+), "",.*/fstat \2/; s/^fstat(64)?\(([0-9]+),.*/fstat \2/
            s/^open(at)?\(([A-Z_]+, |[0-9]+, )?("[^"]*").* = ([0-9]+)$/open \3 = \4/
            s/^([a-z0-9_]+)\((AT_FDCWD, )?("[^"]*").*/\1 \3/
            s/^(newfstatat|fstatat64|statx|stat64) /stat /
            s/^get(e?[ug]id|groups)\(.*/get\1/
            s/^fcntl\(([0-9]+), ([A-Z_]+).*/fcntl \1 \2/; s/^dup[23]?\(([0-9]+), ([0-9]+).*/dup2 \1 \2/' \
        >"$T/calls"
}

@test "a fresh run walks HOME, opens the cache, stats each component once, and reads no directory" {
    mkexe "$T/a" one
    mkexe "$T/b" two
    # Every directory of HOME's own path, none of them a link.
    home=$(cd "$home" && pwd -P) cache=$home/.zelto_cache
    path=$T/a::$T/missing:$T/b:$(sysdir)
    replayable_cache
    at "$OLD" "$T/a" "$T/b"

    traced_run
    printf 'replayed\n' | cmp - "$T/out"
    grep -q 'execve(".*/cat"' "$T/trace"
    # Its ids, before anything else: a set-user-ID copy would drop them.
    sort "$T/first" | tr '\n' ' ' | grep -qx 'getegid geteuid getgid getuid '
    # Each directory of HOME's path is opened and judged on what is open;
    # the home must be where the run works, and the cache is judged from the
    # file opened, which becomes cat's standard input.
    mapfile -t fds < <(sed -n 's/^open ".*" = //p' "$T/calls")
    {
        i=0
        IFS=/ read -ra names <<<"${home#/}"
        for name in / "${names[@]}"; do
            printf 'open "%s" = %s\nfstat %s\n' "$name" "${fds[i]}" "${fds[i]}"
            i=$((i + 1))
        done
        printf '%s\n' \
            "chdir \"$home\"" \
            'stat "."' \
            'lstat ".zelto_cache"' \
            "open \".zelto_cache\" = ${fds[i]}" \
            "fstat ${fds[i]}" \
            getgroups \
            "stat \"$T/a\"" \
            "stat \"$T/missing\"" \
            "stat \"$T/b\"" \
            "stat \"$T/sys\"" \
            'fcntl 1 F_GETFL' \
            "dup2 ${fds[i]} 0"
    } | diff -u - "$T/calls"
    if grep -E 'getdents|O_DIRECTORY' "$T/trace" | grep -v O_PATH; then
        echo "a fresh run read a directory"
        return 1
    fi
}

@test "the first newer component ends the test" {
    mkexe "$T/a" one
    mkexe "$T/b" two
    path=$T/a:$T/b:$(sysdir)
    replayable_cache
    at "$((LATER + 500))" "$T/a"
    at "$OLD" "$T/b"

    traced_run
    printf 'cat\none\ntwo\n' | cmp - "$T/out"
    grep -E '^l?stat ' "$T/calls" >"$T/stats"
    printf '%s\n' 'stat "."' 'lstat ".zelto_cache"' "stat \"$T/a\"" | diff -u - "$T/stats"
}

# bats test_tags=root,host
@test "a program added right after a rebuild to a directory on FAT is listed" {
    mount_image "$T/fat" fat
    path=$T/fat/bin:$(sysdir)
    # The directory's last change comes just after an even second, and the
    # rebuild and the addition in the odd second after it. FAT dates both
    # changes in that even second, so the directory looks as it did to the
    # rebuild's record: only the cache's time, an odd second before the even
    # one, can show the addition.
    next_second even
    mkdir "$T/fat/bin"
    # FAT keeps no modes: every file is executable for its owner, root.
    : >"$T/fat/bin/tool"
    next_second
    zp
    expect_lines cat tool
    : >"$T/fat/bin/added"
    zp
    expect_lines added cat tool
}

# bats test_tags=root,host
@test "a cache on FAT is kept, and claims no second its scan did not cover" {
    home_on fat
    # FAT can set no mode, which must not cost the cache; each run starts
    # early in a second, and installs a program at once.
    for name in one two; do
        next_second
        zp
        cmp "$T/out" "$cache"
        [ "$(mtime "$cache")" -lt "$(date -u +%s)" ]
        mkexe "$T/bin" "$name"
        zp
        grep -qx "$name" "$T/out"
        cmp "$T/out" "$cache"
    done
}

# bats test_tags=root,host
@test "a cache on FAT that its group and others may read is replayed by the runs after its rebuild" {
    home_on fat-readable
    # A cat that says it ran, first on PATH.
    mkdir "$T/cat"
    printf '#!/bin/sh\necho ran >>"%s/cat-ran"\nexec %s "$@"\n' "$T" "$(command -v cat)" >"$T/cat/cat"
    chmod 755 "$T/cat/cat"
    at "$OLD" "$T/cat"
    path=$T/cat:$path
    zp
    expect_lines cat tool
    [ "$(mode "$cache")" = 755 ]
    [ ! -e "$T/cat-ran" ]
    # Dated after every change the case made, as a cache made long after
    # them would be.
    date_cache "$LATER"
    for run in 2 3; do
        zp
        expect_lines cat tool || {
            echo "run $run"
            return 1
        }
        cmp "$T/out" "$cache"
    done
    printf 'ran\nran\n' | cmp - "$T/cat-ran"
}

@test "runs with two PATHs in one HOME each print their own PATH's listing" {
    records_kept
    stress paths 200
}

# bats test_tags=root
@test "a cache made for another user, or for other groups, is rebuilt for this one" {
    is_root || skip "runs as two users, or with two sets of groups, need root"
    records_kept
    # rootonly may be run by root alone, staff by group 4242 as well.
    mkdir -m 755 "$T/bin"
    : >"$T/bin/rootonly"
    : >"$T/bin/staff"
    chmod 700 "$T/bin/rootonly"
    chgrp 4242 "$T/bin/staff"
    chmod 710 "$T/bin/staff"
    path=$T/bin:$(sysdir)
    at "$OLD" "$T/bin"
    zp
    expect_lines cat rootonly staff
    # Dated ahead by hand, with its record, the cache is judged by that alone.
    date_cache "$LATER"
    # Root's cache, in a home of uid 65534's own, as if it were its own: only
    # its record tells whom it was made for. Each run follows the one before,
    # and must list for its own user and groups.
    mkdir "$T/user"
    cp -p "$cache" "$T/user/.zelto_cache"
    chown -R 65534:65534 "$T/user"
    home=$T/user cache=$T/user/.zelto_cache
    while read -r user_groups listed; do
        [ "$user_groups" != - ] || user_groups=
        zp_as_user
        # shellcheck disable=SC2086 # the names listed, a word each
        expect_lines $listed
        cmp "$T/out" "$cache"
    done <<-'CASES'
		- cat
		4242 cat staff
		- cat
	CASES
}

# setid_ready: skips where a set-user-ID copy cannot be run and seen as it
# is: without root, under the sanitizers or a wrapper, or on a nosuid mount.
setid_ready() {
    is_root || skip "a set-user-ID run needs root"
    [ "${ZELTO_SANITIZED:-0}" != 1 ] ||
        skip "the sanitizers' leak check cannot stop a set-user-ID process, nor be told not to"
    [ -z "${ZELTO_WRAP:-}" ] || skip "a wrapper such as valgrind runs no set-user-ID program"
    "$PYTHON" -S -c 'import os, sys; sys.exit(os.statvfs(sys.argv[1]).f_flag & os.ST_NOSUID)' "$T" ||
        skip "the scratch tree is mounted nosuid"
}

# setid_install OWNER MODE RUNNER: installs the binary as $T/setid, owned by
# OWNER (user and group) with MODE, and makes a fresh HOME of RUNNER's.
setid_install() {
    rm -rf "$home"
    mkdir "$home"
    chown "$3:$3" "$home"
    install -m "$2" -o "$1" -g "$1" "$ZELTO_BIN" "$T/setid"
}

# setid_run RUNNER [HOLDER]: runs $T/setid as RUNNER (root, or uid and gid
# 65534 with no other group), through the Python script HOLDER where one is
# given.
setid_run() {
    local run=("$T/setid")
    [ "$1" = 0 ] || run=("$PYTHON" -S "$BATS_TEST_DIRNAME/as_user.py" "${run[@]}")
    [ -z "${2:-}" ] || run=("$PYTHON" -S "$2" "$T/held" "${run[@]}")
    status=0
    env -i HOME="$home" PATH="$path" "${run[@]}" >"$T/out" 2>"$T/err" || status=$?
}

# bats test_tags=root
@test "a set-id copy lists, keeps its cache and runs cat for whoever started it" {
    setid_ready
    mkdir -m 755 "$T/bin" "$T/cat"
    : >"$T/bin/rootonly"
    chmod 700 "$T/bin/rootonly"
    # The runner's cat notes its real, effective and saved user and group
    # IDs, as a program that keeps them (a shell may drop its own), and
    # prints as cat.
    local python
    # The suite's own may sit where that user cannot reach it, as under
    # root's home.
    for python in "$PYTHON" $(type -ap python3) /usr/local/bin/python3 /usr/bin/python3; do
        env -i "$PYTHON" -S "$BATS_TEST_DIRNAME/as_user.py" "$python" -c '' 2>/dev/null && break
        python=
    done
    [ -n "$python" ] || skip "no Python that uid 65534 may run, for the runner's cat"
    mkdir -m 777 "$T/notes"
    printf '#!%s\nimport os\nwith open("%s/notes/ids", "w") as f:\n    print(*os.getresuid(), *os.getresgid(), file=f)\nos.execv("%s", ["cat"])\n' \
        "$python" "$T" "$(command -v cat)" >"$T/cat/cat"
    chmod 755 "$T/cat/cat"
    at "$OLD" "$T/bin" "$T/cat"
    path=$T/cat:$T/bin
    # The copy's owner and mode, the runner's uid, and what it may list.
    while read -r owner mode runner listed; do
        rm -f "$T/notes/ids"
        setid_install "$owner" "$mode" "$runner"
        for run in rebuild replay; do
            setid_run "$runner"
            # shellcheck disable=SC2086 # the names listed, a word each
            expect_lines $listed
            # shellcheck disable=SC2012 # the owner and group as both systems' ls shows them
            [ "$(ls -ln "$cache" | awk '{ print $3, $4 }')" = "$runner $runner" ]
            # Dated ahead by hand, with its record, the cache is judged by
            # that alone.
            [ "$run" = replay ] || date_cache "$LATER"
        done
        [ "$(cat "$T/notes/ids")" = "$runner $runner $runner $runner $runner $runner" ]
    done <<-'CASES'
		0 4755 65534 cat
		0 6755 65534 cat
		0 2755 65534 cat
		4242 6755 65534 cat
		65534 6755 0 cat rootonly
	CASES
}

# bats test_tags=root
@test "a set-id copy holds no ID of its owner's while it runs" {
    setid_ready
    [ -r /proc/self/status ] || skip "no /proc/PID/status here to show a process's saved IDs"
    # A listing far larger than a pipe holds, so that a run whose standard
    # output nobody reads waits, after its IDs were dropped, until it is read.
    mkexe "$T/bin" $(seq -f 'a_name_long_enough_to_fill_a_pipe_soon_%g' 1 4000)
    path=$T/bin
    # held: runs the rest of its arguments with standard output a pipe, reads
    # the run's IDs once the pipe holds the listing's first bytes, then
    # drains it to its own standard output. The IDs go to its first argument.
    cat >"$T/held.py" <<-'PY'
		import os, select, subprocess, sys
		r, w = os.pipe()
		child = subprocess.Popen(sys.argv[2:], stdout=w)
		os.close(w)
		select.select([r], [], [])
		with open("/proc/%d/status" % child.pid) as status, open(sys.argv[1], "w") as ids:
		    for line in status:
		        if line.startswith(("Uid:", "Gid:")):
		            ids.write(" ".join(line.split()[1:]) + "\n")
		with os.fdopen(r, "rb") as listing:
		    sys.stdout.buffer.write(listing.read())
		sys.exit(child.wait())
	PY
    while read -r owner mode runner; do
        setid_install "$owner" "$mode" "$runner"
        setid_run "$runner" "$T/held.py"
        [ "$status" -eq 0 ]
        [ "$(wc -l <"$T/out")" -eq 4000 ]
        # Real, effective, saved and file-system IDs, the user's then the group's.
        printf '%s %s %s %s\n' "$runner" "$runner" "$runner" "$runner" \
            "$runner" "$runner" "$runner" "$runner" | diff -u - "$T/held"
    done <<-'CASES'
		0 6755 65534
		4242 6755 65534
		65534 6755 0
	CASES
}
