#!/usr/bin/env bats
# The listing's order and bytes, and how the cache file is replaced.

# shellcheck source=tests/common.bash
. "$BATS_TEST_DIRNAME/common.bash"

@test "names come once each, in ascending byte order, to standard output and the cache" {
    mkexe "$T/a" b B _x a ab a_ aB Z '~' "$(printf '\xc3\xa9')" 1 - \
        prefix12Z prefix12 "$(printf 'prefix12\xe9')" prefix123
    mkexe "$T/b" a ab Z zz prefix12
    mkexe "$T/c" a
    path=$T/a:$T/b:$T/c
    zp
    expect_lines - 1 B Z _x a aB a_ ab b prefix12 prefix123 prefix12Z "$(printf 'prefix12\xe9')" \
        zz '~' "$(printf '\xc3\xa9')"
    cmp "$T/out" "$cache"
    no_temporary_files
}

@test "names are written byte for byte, and a name with a line feed is left out" {
    high=$(printf '\x80\xfe\xff')
    longest=$(printf 'n%.0s' $(seq 255))
    mkexe "$T/bin" "$high" "$longest" 'tab	and space' ls aa $'zz\nls' $'\nlead' $'trail\n'
    path=$T/bin
    zp
    printf '%s\n' aa ls "$longest" 'tab	and space' "$high" | cmp - "$T/out"
    cmp "$T/out" "$cache"
}

@test "an empty listing leaves an empty cache and prints nothing" {
    mkplain "$T/bin" data
    path=$T/bin
    printf 'stale\n' >"$cache"
    at "$OLD" "$cache"
    zp
    expect_lines
    [ -f "$cache" ]
    [ ! -s "$cache" ]
}

@test "a reader that stops early still leaves the whole listing in the cache" {
    for d in 1 2 3 4; do
        mkdir "$T/d$d"
        (cd "$T/d$d" && seq -f "tool${d}_%g" 1 5000 | xargs touch && chmod 755 ./*)
        path=$path${path:+:}$T/d$d
    done
    wrap_words
    env -i HOME="$home" PATH="$path" "${wrap[@]}" "$ZELTO_BIN" | head -n 1 >"$T/first"
    [ "$(cat "$T/first")" = tool1_1 ]
    cp "$cache" "$T/kept"
    no_temporary_files

    rm "$cache"
    zp
    [ "$(wc -l <"$T/out")" -eq 20000 ]
    cmp "$T/out" "$T/kept"
}

@test "a cache behind symbolic links is replaced where it lives and the links stay" {
    mkexe "$T/bin" tool
    path=$T/bin
    mkdir "$home/data" "$T/elsewhere"
    ln -s data/hop "$cache"
    ln -s ../../elsewhere/listing "$home/data/hop"
    zp
    expect_lines tool
    [ -L "$cache" ]
    [ -L "$home/data/hop" ]
    printf 'tool\n' | cmp - "$T/elsewhere/listing"

    mkexe "$T/bin" more
    at "$OLD" "$T/elsewhere/listing"
    zp
    printf 'more\ntool\n' | cmp - "$T/elsewhere/listing"
    [ -L "$cache" ]
    [ -z "$(find "$home/data" -mindepth 1 -maxdepth 1 ! -name hop)" ]
    [ -z "$(find "$T/elsewhere" -mindepth 1 -maxdepth 1 ! -name listing)" ]
}

@test "a link at the cache's name whose text ends in a slash names a directory, and no file is made for it" {
    mkexe "$T/bin" tool
    path=$T/bin
    # The link whose text ends in the slash: the cache's own, or one it
    # leads to; and whether the directory it names is there.
    for row in 'cache,' 'cache,dir' 'hop,' 'hop,dir'; do
        IFS=, read -r link dir <<<"$row"
        rm -rf "$cache" "$home/hop" "$home/sub"
        if [ "$link" = cache ]; then
            ln -s sub/ "$cache"
        else
            ln -s hop "$cache"
            ln -s sub/ "$home/hop"
        fi
        [ -z "$dir" ] || mkdir "$home/sub"
        zp
        expect_said 0 "cache not written: a link names a directory: $home/${link/cache/.zelto_cache}" tool
        if [ -n "$dir" ]; then
            [ -z "$(ls -A "$home/sub")" ]
        else
            [ ! -e "$home/sub" ]
        fi
    done
}

@test "names shorter than the sort's prefix, alone or beside their extensions" {
    # One name of a byte is compared only with itself; the others share their
    # first eight bytes.
    mkexe "$T/a" x
    mkexe "$T/b" abcdefgh abcdefg abcdefghi
    for path in "$T/a" "$T/b"; do
        rm -f "$cache"
        zp
        cmp "$T/out" "$cache"
    done
    expect_lines abcdefg abcdefgh abcdefghi
}

@test "a cache behind a link to the longest file name is replaced" {
    mkexe "$T/bin" tool
    path=$T/bin
    mkdir "$T/elsewhere"
    longest=$(printf 'n%.0s' $(seq 255))
    ln -s "$T/elsewhere/$longest" "$cache"
    zp
    expect_lines tool
    printf 'tool\n' | cmp - "$T/elsewhere/$longest"
    [ "$(ls -A "$T/elsewhere")" = "$longest" ]
}

@test "a link whose text is as long as the system follows leads to the cache" {
    mkexe "$T/bin" tool
    path=$T/bin
    mkdir "$T/elsewhere"
    # longest LINK NAME: a link whose text, relative to its directory, leads
    # to NAME in PATH_MAX - 1 bytes (4095 on Linux, 1023 on FreeBSD): ./
    # repeated, a separator more where the count is odd, then NAME.
    longest() {
        "$PYTHON" -S -c 'import os, sys
room = os.pathconf(os.path.dirname(sys.argv[1]), "PC_PATH_MAX") - 1 - len(sys.argv[2])
text = "./" * (room // 2) + "/" * (room % 2) + sys.argv[2]
os.symlink(text, sys.argv[1])
assert len(os.readlink(sys.argv[1])) == room + len(sys.argv[2])' "$@"
    }
    # HOME through such a link, and the cache's name.
    for way in home cache; do
        rm -rf "$T/link" "$cache" "$T/elsewhere"/* "$T/elsewhere"/.zelto_cache
        if [ "$way" = home ]; then
            longest "$T/link" elsewhere
            home=$T/link
            target=$T/elsewhere/.zelto_cache
        else
            home=$T/home
            longest "$cache" ../elsewhere/file
            target=$T/elsewhere/file
        fi
        zp
        expect_lines tool
        printf 'tool\n' | cmp - "$target"
        # The system follows it too.
        cmp "$target" "$home/.zelto_cache"
    done
}

@test "the cache is its user's alone, whatever the umask and the old cache's bits" {
    mkexe "$T/bin" tool
    path=$T/bin
    # The umask, and the old cache's bits, or - for none.
    while read -r mask old; do
        rm -f "$cache"
        if [ "$old" != - ]; then
            printf 'old\n' >"$cache"
            chmod "$old" "$cache"
            at "$OLD" "$cache"
        fi
        (
            umask "$mask" || exit 1
            zp
            expect_status 0
        )
        [ "$(mode "$cache")" = 600 ]
        printf 'tool\n' | cmp - "$cache"
    done <<-'CASES'
		022 -
		002 -
		0 -
		077 -
		0777 -
		022 644
		022 666
		022 705
		077 444
		0 0
		0777 640
	CASES
}

@test "an ordinary user's cache made under umask 0777, or made unreadable, is read again" {
    mkexe "$T/bin" tool
    path=$T/bin:$(sysdir)
    at "$OLD" "$T/bin"
    own_home
    printf '#!/bin/sh\numask 0777\nexec "$@"\n' >"$T/umask0777"
    chmod 755 "$T/umask0777"
    ZELTO_WRAP="$T/umask0777 ${ZELTO_WRAP:-}" zp_as_user
    expect_lines cat tool
    # The next run replays it, dated ahead by hand with its record.
    date_cache "$LATER"
    made=$(identity "$cache")
    zp_as_user
    expect_lines cat tool
    [ "$(identity "$cache")" = "$made" ]
    # A cache its owner may not read is rebuilt, and made readable.
    chmod 000 "$cache"
    zp_as_user
    expect_lines cat tool
    [ "$(mode "$cache")" = 600 ]
}

@test "no directory that others may write holds the cache, sticky or not, nor leads to it unless sticky" {
    mkexe "$T/bin" tool
    path=$T/bin:$(sysdir)
    at "$OLD" "$T/bin"
    # What leads to the cache, and the line on standard error. The way is
    # $T/way, made anew each time, with these bits; a file there, and a cache
    # in the home, are dated after every directory, so that a run that judged
    # them would replay them.
    while IFS='|' read -r case bits message; do
        rm -rf "$T/way" "$T/link" "$cache"
        mkdir "$T/way"
        chmod "$bits" "$T/way"
        home=$T/home cache=$T/home/.zelto_cache
        case $case in
        cache_link) # the user's own link to a file in the way
            printf 'secret\n' >"$T/way/file"
            at "$LATER" "$T/way/file"
            ln -s "$T/way/file" "$cache" ;;
        home_in_way)
            mkdir -m 700 "$T/way/home"
            home=$T/way/home ;;
        home_is_way) home=$T/way ;;
        home_through_link) # the user's own link to a home in the way
            mkdir "$T/way/home"
            ln -s way/home "$T/link"
            home=$T/link ;;
        relative_home_in_way) # a relative HOME, from the way as working directory
            mkdir -m 700 "$T/way/home"
            cd "$T/way"
            home=home ;;
        esac
        cache=$(cd "$home" && pwd)/.zelto_cache
        if [ "$case" != cache_link ]; then
            printf 'forged\n' >"$cache"
            at "$LATER" "$cache"
        fi
        zp
        if [ "$message" = - ]; then
            expect_lines forged
            rm "$cache"
            zp
            cd "$T"
            expect_lines cat tool
            cmp "$T/out" "$cache"
            continue
        fi
        # The working directory is named by the path the system gives it.
        [ "$case" != relative_home_in_way ] || message=${message//\$T/$(cd "$T" && pwd -P)}
        cd "$T"
        expect_said 0 "${message//\$T/$T}" cat tool
        case $case in
        cache_link)
            printf 'secret\n' | cmp - "$T/way/file"
            [ "$(ls -A "$T/way")" = file ] ;;
        *)
            printf 'forged\n' | cmp - "$cache"
            [ "$(ls -A "${cache%/*}")" = .zelto_cache ] ;;
        esac
    done <<-'CASES'
		cache_link|777|cache not written: a directory others may write: $T/way
		home_in_way|777|cache not written: a directory others may write: $T/way
		home_in_way|775|cache not written: a directory others may write: $T/way
		home_in_way|1777|-
		home_is_way|770|cache not written: a directory others may write: $T/way
		home_is_way|1777|cache not written: a directory others may write: $T/way
		home_is_way|1775|cache not written: a directory others may write: $T/way
		home_through_link|757|cache not written: a directory others may write: $T/way
		home_through_link|755|-
		relative_home_in_way|1777|-
		relative_home_in_way|777|cache not written: a directory others may write: $T/way
		relative_home_in_way|770|cache not written: a directory others may write: $T/way
	CASES
}

# sticky_home RUN [OWNER]: runs RUN (zp or zp_as_user) with a home that is
# sticky and that others, or its group, may write, as /tmp is, holding at
# the cache's name what another user may have put there: nothing, a file
# moved there, a FIFO, a link, or a hard link to a link. Each is the
# runner's own, or OWNER's, and each file dated after every directory, so
# that a run that judged it would replay it. No run reads, replays or
# writes through any of them, nor keeps a cache there: each prints the
# listing and says why.
sticky_home() {
    local run=$1 owner=${2:-} bits what
    mkexe "$T/bin" tool
    path=$T/bin:$(sysdir)
    at "$OLD" "$T/bin"
    mkdir -m 755 "$T/keep"
    for bits in 1777 1775; do
        for what in nothing file fifo link hard_link; do
            rm -rf "$cache" "$T/keep"/*
            chmod "$bits" "$home"
            printf 'secret\n' >"$T/keep/file"
            ln -s "$T/keep/file" "$T/keep/link"
            case $what in
            file) printf 'forged\n' >"$cache" ;;
            fifo) mkfifo "$cache" ;;
            link) ln -s "$T/keep/file" "$cache" ;;
            hard_link) ln -P "$T/keep/link" "$cache" ;;
            esac
            at "$LATER" "$T/keep/file"
            [ "$what" != file ] || at "$LATER" "$cache"
            if [ -n "$owner" ]; then
                chown -h "$owner:$owner" "$T/keep/file" "$T/keep/link"
                [ "$what" = nothing ] || chown -h "$owner:$owner" "$cache"
            fi
            bounded "$run"
            expect_said 0 "cache not written: a directory others may write: $home" cat tool ||
                return 1
            printf 'secret\n' | cmp - "$T/keep/file" || return 1
            case $what in
            nothing) [ -z "$(ls -A "$home")" ] ;;
            file) printf 'forged\n' | cmp - "$cache" ;;
            fifo) [ -p "$cache" ] ;;
            *) [ -L "$cache" ] ;;
            esac || {
                echo "bits $bits, $what: the cache's name was not left as it was"
                return 1
            }
            [ "$what" = nothing ] || [ "$(ls -A "$home")" = .zelto_cache ] || {
                echo "bits $bits, $what: something was made beside the cache's name"
                return 1
            }
        done
    done
}

@test "a sticky home that others may write keeps no cache, and what stands at its name never steers a run" {
    sticky_home zp
}

# bats test_tags=root
@test "a user's run in root's sticky home keeps no cache, and what stands at its name never steers it" {
    is_root || skip "a user's files in root's sticky home need root"
    chown 0:0 "$home"
    sticky_home zp_as_user 65534
}

# bats test_tags=root,hardlinks
@test "a link that another user links into root's sticky home leads no run of root's to write" {
    is_root || skip "another user's link in root's home needs root"
    mkexe "$T/bin" tool
    path=$T/bin:$(sysdir)
    mkdir -m 755 "$T/root"
    printf 'secret\n' >"$T/root/file"
    ln -s "$T/root/file" "$T/root/link"
    chmod 1777 "$home"
    # uid 65534 links root's link itself under the cache's name, as any user
    # may on FreeBSD, and on Linux with fs.protected_hardlinks off, which is
    # put back as soon as the link is made, and by teardown however the case
    # ends.
    hardlinks_allowed
    linked=0
    env -i "$PYTHON" -S "$BATS_TEST_DIRNAME/as_user.py" "$(command -v ln)" -P "$T/root/link" "$cache" \
        2>"$T/err" || linked=$?
    restore_hardlinks
    [ "$linked" -ne 77 ] || skip "$(cat "$T/err")"
    [ "$linked" -eq 0 ] || skip "this system lets no user link another's file: $(cat "$T/err")"
    [ "$(uid_of "$cache")" = 0 ]
    bounded zp
    expect_said 0 "cache not written: a directory others may write: $home" cat tool
    printf 'secret\n' | cmp - "$T/root/file"
    [ -L "$cache" ]
    [ "$(ls -A "$T/root")" = "$(printf 'file\nlink')" ]
}

@test "a HOME re-pointed between its walk and the run's change into it gets no cache" {
    require_strace
    mkexe "$T/bin" tool
    path=$T/bin
    mkdir "$T/walked" "$T/entered"
    ln -s walked "$T/home_link"
    home=$T/home_link
    repoint() {
        ln -s -f -n entered "$T/home_link"
    }
    read -r call number < <(hold_point 'chdir\(')
    [ -n "$number" ]
    rm "$T/walked/.zelto_cache"
    zp_held "$call" "$number" repoint
    expect_said 0 "cache not written: no directory to hold it: $T/walked" tool
    [ -z "$(ls -A "$T/walked")" ]
    [ -z "$(ls -A "$T/entered")" ]
}

# nonblocking_run PIECE: runs the binary with standard output a pipe (of one
# page, where its size can be set), non-blocking at the writer's end, whose
# reader drains it into $T/out, PIECE bytes at a time. The peak resident
# memory of the run, in KiB, goes to $T/peak.
nonblocking_run() {
    status=0
    "$PYTHON" -S - "$1" "$ZELTO_BIN" "$home" "$path" "$T/out" "$T/peak" <<-'PY' || status=$?
		import fcntl, os, resource, subprocess, sys
		piece, binary, home, path, out, peak = sys.argv[1:]
		r, w = os.pipe()
		if hasattr(fcntl, "F_SETPIPE_SZ"):  # Linux only; elsewhere the listing fills the pipe anyway
		    fcntl.fcntl(w, fcntl.F_SETPIPE_SZ, 4096)
		os.set_blocking(w, False)
		child = subprocess.Popen([binary], env={"HOME": home, "PATH": path}, stdout=w)
		os.close(w)
		with open(out, "wb") as f:
		    while chunk := os.read(r, int(piece)):
		        f.write(chunk)
		status = child.wait()
		with open(peak, "w") as f:
		    print(resource.getrusage(resource.RUSAGE_CHILDREN).ru_maxrss, file=f)
		sys.exit(status)
	PY
}

@test "standard output left non-blocking is waited for, not given up on" {
    mkexe "$T/bin" $(seq -f 'a_long_command_name_%g' 1 20000)
    path=$T/bin:$(sysdir)
    at "$OLD" "$T/bin"
    # The listing fills the pipe at once, and the reader drains it in small
    # pieces. The first run rebuilds, the second replays the cache, dated
    # ahead by hand with its record.
    for run in rebuild replay; do
        if [ "$run" = replay ]; then
            date_cache "$LATER"
            made=$(identity "$cache")
        fi
        nonblocking_run 512
        [ "$status" -eq 0 ]
        [ "$(wc -l <"$T/out")" -eq 20001 ]
        cmp "$T/out" "$cache"
    done
    # The second run replayed: the cache is still the file the first made.
    [ "$(identity "$cache")" = "$made" ]
}

@test "a replay to a non-blocking standard output holds a buffer, not the whole cache" {
    path=$(sysdir)
    # A cache of a line, and one of 64 MiB, each dated after PATH.
    for lines in 1 1048576; do
        "$PYTHON" -S -c 'import sys
with open(sys.argv[2], "wb") as f:
    f.write(b"%063d\n" * int(sys.argv[1]) % tuple(range(int(sys.argv[1]))))' "$lines" "$cache"
        at "$LATER" "$cache"
        nonblocking_run 65536
        [ "$status" -eq 0 ]
        cmp "$T/out" "$cache"
        peak[lines]=$(cat "$T/peak")
    done
    echo "# peak resident memory: ${peak[1]} KiB for a line, ${peak[1048576]} KiB for 64 MiB" >&3
    [ "${peak[1048576]}" -lt $((peak[1] + 16384)) ]
}

@test "a cache that leads to a FIFO or a socket is left as it is" {
    mkexe "$T/bin" tool
    path=$T/bin
    mkfifo "$T/fifo"
    mksocket "$T/socket"
    for target in fifo socket; do
        ln -s -f "$T/$target" "$cache"
        bounded zp
        expect_lines tool
        [ -L "$cache" ]
    done
    [ -p "$T/fifo" ]
    [ -S "$T/socket" ]
    [ -z "$(find "$T" -name '*.tmp')" ]
}

# bats test_tags=root
@test "a cache that leads to a device node is left as it is" {
    is_root || skip "making a device node needs root"
    # A node of its own for the null device, never the system's.
    mknod "$T/null" c 1 3 2>/dev/null || skip "no device node can be made here"
    mkexe "$T/bin" tool
    path=$T/bin
    ln -s "$T/null" "$cache"
    ls -ln "$T/null" >"$T/before"
    zp
    expect_lines tool
    [ -L "$cache" ]
    [ -c "$T/null" ]
    # shellcheck disable=SC2012 # the whole line, as both systems' ls shows it
    ls -ln "$T/null" | cmp - "$T/before"
    [ -z "$(find "$T" -name '*.tmp')" ]
}

# user_link TARGET NAME: a link of uid 65534's, called NAME, to TARGET.
user_link() {
    ln -s "$1" "$2"
    chown -h 65534:65534 "$2"
}

# bats test_tags=root
@test "another user's home, directory, link or file never steers a run" {
    is_root || skip "a run of root's beside another user's files needs root"
    mkexe "$T/bin" tool
    path=$T/bin:$(sysdir)
    at "$OLD" "$T/bin"
    mkdir -m 755 "$T/root" "$T/user"
    chown 65534:65534 "$T/user"
    # What stands at the cache's path, whose it is (the user's links by
    # user_link; the user is 65534, and 4242 another), who runs, whose the
    # home is (root's, root's and sticky as /tmp is, or the user's), and the
    # line on standard error. Every file there is dated after every
    # directory, in whole seconds, so that a run that judged it would replay
    # it; a FIFO would hold up a run that opened it.
    while IFS='|' read -r case runner owner home_of message; do
        home=$T/home cache=$T/home/.zelto_cache
        rm -rf "$cache" "$home/sub" "$T/root"/* "$T/user"/* "$T/user_home"
        case $home_of in
        root) chown 0:0 "$home" && chmod 755 "$home" ;;
        sticky) chown 0:0 "$home" && chmod 1777 "$home" ;;
        user) chown 65534:65534 "$home" && chmod 755 "$home" ;;
        esac
        printf 'secret\n' >"$T/root/file"
        at "$LATER" "$T/root/file"
        case $case in
        user_link)
            user_link "$T/root/file" "$cache" ;;
        user_dangling_link)
            user_link "$T/root/new" "$cache" ;;
        user_link_above) # root's own link, through a directory link of the user's
            user_link "$T/root" "$home/sub"
            ln -s sub/file "$cache" ;;
        file | writable_file)
            printf 'forged\n' >"$cache"
            [ "$case" = file ] || chmod 666 "$cache"
            chown "$owner:$owner" "$cache" ;;
        fifo)
            mkfifo "$cache"
            chown "$owner:$owner" "$cache" ;;
        socket)
            mksocket "$cache"
            chown "$owner:$owner" "$cache" ;;
        root_link) ln -s "$T/user/cache" "$cache" ;;
        root_link_into_user_dir) ln -s "$T/user/cache" "$cache" ;;
        user_home)
            chown 65534:65534 "$home"
            printf 'forged\n' >"$cache" ;;
        user_link_home) # HOME through the user's link into root's directory
            user_link "$T/root" "$T/user_home"
            home=$T/user_home cache=$T/user_home/.zelto_cache ;;
        user_cwd) # a relative HOME from the user's directory
            cd "$T/user"
            home=../home ;;
        esac
        [ ! -f "$cache" ] || at "$LATER" "$cache"
        if [ "$runner" = root ]; then
            bounded zp
        else
            bounded zp_as_user
        fi
        cd "$T"
        # The working directory is named by the path the system gives it.
        [ "$case" != user_cwd ] || message=${message//\$T/$(pwd -P)}
        printf 'cat\ntool\n' | cmp - "$T/out"
        [ "$status" -eq 0 ]
        if [ "$message" = - ]; then
            [ ! -s "$T/err" ]
        else
            printf 'zelto_path: %s\n' "${message//\$T/$T}" | diff -u - "$T/err"
        fi
        # Root's file is as it was, and nothing was made beside it.
        printf 'secret\n' | cmp - "$T/root/file"
        [ "$(ls -A "$T/root")" = file ]
        case $case:$home_of in
        *file:root | file:user) # replaced by the runner's own, which no one else may read
            cmp "$T/out" "$cache"
            [ "$(uid_of "$cache")" = "$([ "$runner" = root ] && echo 0 || echo 65534)" ]
            [ "$(mode "$cache")" = 600 ] ;;
        file:sticky) # neither replayed nor replaced
            printf 'forged\n' | cmp - "$cache"
            [ "$(uid_of "$cache")" = "$owner" ] ;;
        fifo:* | socket:*) # left as it is
            [ -p "$cache" ] || [ -S "$cache" ]
            [ "$(uid_of "$cache")" = "$owner" ] ;;
        root_link:*) cmp "$T/out" "$T/user/cache" ;;
        root_link_into_user_dir:*) [ -z "$(ls -A "$T/user")" ] ;;
        user_home:*) # nothing of root's is written there, nor replayed
            printf 'forged\n' | cmp - "$cache"
            [ "$(ls -A "$home")" = .zelto_cache ] ;;
        user_link_home:*) ;; # nothing was made in root's directory
        user_cwd:*) [ -z "$(ls -A "$T/home")" ] ;;
        *) [ -L "$cache" ] ;;
        esac
    done <<-'CASES'
		user_link|root|-|root|cache not written: another user's link: $T/home/.zelto_cache
		user_dangling_link|root|-|root|cache not written: another user's link: $T/home/.zelto_cache
		user_link_above|root|-|root|cache not written: another user's link: $T/home/sub
		writable_file|root|65534|root|-
		file|root|65534|root|-
		file|user|4242|user|-
		file|user|0|user|-
		fifo|root|65534|root|-
		socket|root|65534|root|-
		fifo|user|4242|user|-
		fifo|user|65534|user|-
		fifo|user|0|user|-
		root_link|user|-|root|-
		root_link_into_user_dir|root|-|root|cache not written: another user's directory: $T/user
		user_home|root|-|root|cache not written: another user's directory: $T/home
		user_link_home|root|-|root|cache not written: another user's link: $T/user_home
		user_cwd|root|-|root|cache not written: another user's directory: $T/user
		user_link|root|-|sticky|cache not written: a directory others may write: $T/home
		file|user|65534|sticky|cache not written: a directory others may write: $T/home
		fifo|root|65534|sticky|cache not written: a directory others may write: $T/home
	CASES
}

# bats test_tags=root
@test "a directory on the way swapped for another user's while the run walks to it is not entered" {
    is_root || skip "another user's directory on root's way needs root"
    require_strace
    mkexe "$T/bin" tool
    path=$T/bin
    # Root's link at the cache's name leads through $T/sticky, which others
    # may write but is sticky, into root's directory sub.
    layout() {
        rm -rf "$T/sticky" "$T/moved" "$cache"
        mkdir -m 1777 "$T/sticky"
        mkdir "$T/sticky/sub"
        ln -s "$T/sticky/sub/cache" "$cache"
    }
    layout
    read -r call number < <(hold_point 'openat\(.*"sub", ')
    [ -n "$number" ]
    layout
    # Just before the run opens sub, sub is moved away and a directory of
    # another user's put in its place.
    swap() {
        mv "$T/sticky/sub" "$T/moved"
        mkdir "$T/sticky/sub"
        chown 65534:65534 "$T/sticky/sub"
    }
    zp_held "$call" "$number" swap
    expect_said 0 "cache not written: another user's directory: $T/sticky/sub" tool
    [ -z "$(ls -A "$T/sticky/sub")" ]
    [ -z "$(ls -A "$T/moved")" ]
}

# sticky_links ROW...: for each ROW (RUNNER,WAY,LINK), a link in $T/sticky,
# root's, sticky, and writable by all, as /tmp is, leads to $T/target, a
# directory of the runner's that holds a cache dated ahead by hand. RUNNER
# runs (root, or user: uid 65534, or the user running the tests), with HOME
# the link itself (WAY home), the link's name, relative to $T/sticky as the
# working directory (WAY relative), or a home of its own whose cache is a
# link through it (WAY cache). The link is the runner's own (LINK own), root's
# (root), or root's, hard-linked there by uid 65534 (hard). No run follows
# it: each prints the whole listing, exits 0 and names $T/sticky, and the
# target and its cache stay as they were.
sticky_links() {
    local row runner way link
    mkexe "$T/bin" tool
    path=$T/bin:$(sysdir)
    at "$OLD" "$T/bin"
    for row; do
        IFS=, read -r runner way link <<<"$row"
        rm -rf "$T/sticky" "$T/target" "$T/keep" "$cache"
        mkdir -m 1777 "$T/sticky"
        mkdir -m 755 "$T/target" "$T/keep"
        printf 'forged\n' >"$T/target/.zelto_cache"
        at "$LATER" "$T/target/.zelto_cache"
        case $link in
        own | root) ln -s "$T/target" "$T/sticky/link" ;;
        hard)
            ln -s "$T/target" "$T/keep/link"
            hardlinks_allowed
            linked=0
            env -i "$PYTHON" -S "$BATS_TEST_DIRNAME/as_user.py" "$(command -v ln)" -P "$T/keep/link" \
                "$T/sticky/link" 2>"$T/err" || linked=$?
            restore_hardlinks
            [ "$linked" -ne 77 ] || skip "$(cat "$T/err")"
            [ "$linked" -eq 0 ] || skip "this system lets no user link another's file: $(cat "$T/err")"
            [ "$(uid_of "$T/sticky/link")" = 0 ] || return 1 ;;
        esac
        if [ "$runner" = user ]; then
            own_home
            ! is_root || chown 65534:65534 "$T/target" "$T/target/.zelto_cache"
            [ "$link" != own ] || ! is_root || chown -h 65534:65534 "$T/sticky/link"
        fi
        case $way in
        home) home=$T/sticky/link ;;
        relative)
            home='link'
            cd "$T/sticky" || return 1 ;;
        cache)
            home=$T/home
            ln -s "$T/sticky/link/.zelto_cache" "$T/home/.zelto_cache"
            [ "$runner" = root ] || ! is_root || chown -h 65534:65534 "$T/home/.zelto_cache" ;;
        esac
        if [ "$runner" = root ]; then
            bounded zp
        else
            bounded zp_as_user
        fi
        home=$T/home
        cd "$T" || return 1
        # The working directory is named by the path the system gives it.
        sticky=$T/sticky
        [ "$way" != relative ] || sticky=$(cd "$sticky" && pwd -P)
        expect_said 0 "cache not written: a directory others may write: $sticky" cat tool ||
            return 1
        printf 'forged\n' | cmp - "$T/target/.zelto_cache" || return 1
        if ! [ "$(mtime "$T/target/.zelto_cache")" -eq "$LATER" ] ||
            ! [ "$(ls -A "$T/target")" = .zelto_cache ] ||
            ! [ "$(ls -A "$T/sticky")" = link ]; then
            echo "$row: the link's target, or the sticky directory, was changed"
            return 1
        fi
    done
}

@test "a link where others may add names is not followed, though it is the user's own" {
    sticky_links user,home,own user,relative,own user,cache,own
}

# bats test_tags=root
@test "a link where others may add names is not followed, though it is root's or the user's own" {
    is_root || skip "root's links and the runs of two users need root"
    sticky_links root,home,own root,relative,own root,cache,own user,home,own user,relative,own \
        user,cache,own user,home,root user,relative,root user,cache,root
}

# bats test_tags=root,hardlinks
@test "another user's hard link of root's link, where others may add names, is not followed" {
    is_root || skip "another user's hard link of root's link needs root"
    sticky_links root,home,hard root,relative,hard root,cache,hard
}
