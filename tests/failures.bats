#!/usr/bin/env bats
# The failure line, its messages and exit status, and what a failed run
# leaves behind.

# shellcheck source=tests/common.bash
. "$BATS_TEST_DIRNAME/common.bash"

# shellcheck disable=SC2016 # the messages name $HOME and $PATH as they stand
@test "HOME is looked up first, then PATH" {
    zp_env
    expect_failure 'no $HOME'

    zp_env PATH=/bin
    expect_failure 'no $HOME'

    zp_env HOME="$home"
    expect_failure 'no $PATH'
}

@test "a HOME that cannot be entered fails before anything is written" {
    : >"$T/file"
    ln -s loop "$T/loop"
    for home in "" "$T/missing" "$T/file" "$T/loop"; do
        # A run that follows links without end is stopped.
        bounded zp
        expect_failure 'chdir failed'
    done

    home=$T/locked
    mkdir -m 000 "$home"
    zp_as_user
    expect_failure 'chdir failed'
}

@test "whatever stands in the cache's way costs only the cache" {
    mkexe "$T/bin" tool
    path=$T/bin
    own_home
    # What stands in the way, and the line that says so. The runs are an
    # ordinary user's, whom a home that may not be written stops.
    while IFS='|' read -r case message; do
        rm -rf "$cache"
        chmod 755 "$home"
        case $case in
        directory)
            mkdir "$cache"
            at "$OLD" "$cache" ;;
        read_only) chmod 555 "$home" ;;
        dangling_link) ln -s missing/cache "$cache" ;;
        loop) ln -s .zelto_cache "$cache" ;;
        esac
        # A run that follows links without end is stopped.
        bounded zp_as_user
        expect_said 0 "${message//\$T/$T}" tool
        no_temporary_files
        case $case in
        directory) [ -d "$cache" ] ;;
        read_only) [ ! -e "$cache" ] ;;
        dangling_link)
            [ -L "$cache" ]
            [ ! -e "$home/missing" ] ;;
        loop)
            [ "$(ls -A "$home")" = .zelto_cache ]
            [ -L "$cache" ] ;;
        esac
    done <<-'CASES'
		directory|cache not written: a directory is in its place: $T/home/.zelto_cache
		read_only|cache not written: its directory may not be written: $T/home
		dangling_link|cache not written: no directory to hold it: $T/home/missing
		loop|cache not written: no directory to hold it: $T/home/.zelto_cache
	CASES
}

@test "a fresh cache with no cat along PATH is printed all the same" {
    mkexe "$T/bin" tool
    path=$T/bin
    printf 'replayed\n' >"$cache"
    at "$OLD" "$T/bin"
    at "$LATER" "$cache"
    zp
    expect_lines replayed
    [ "$(mtime "$cache")" -eq "$LATER" ]
}

@test "standard output that cannot be written fails after the cache is complete" {
    mkexe "$T/bin" one two
    path=$T/bin
    # Standard output appends to a file already past a size limit that the
    # small cache stays well within; SIGXFSZ ignored turns the limit into a
    # failed write.
    head -c 4096 /dev/zero >"$T/full"
    status=0
    (
        trap '' XFSZ
        ulimit -f 2
        wrap_words
        exec env -i HOME="$home" PATH="$path" "${wrap[@]}" "$ZELTO_BIN"
    ) >>"$T/full" 2>"$T/err" || status=$?
    printf 'zelto_path: write failed\n' | diff -u - "$T/err"
    [ "$status" -eq 1 ]
    [ "$(wc -c <"$T/full")" -eq 4096 ]
    printf 'one\ntwo\n' | cmp - "$cache"
}

# not_kept MESSAGE [OLD]: the run printed the whole listing of $T/bin, 400
# commands, exited 0 and said MESSAGE on standard error; the cache is OLD as
# it was, or else missing, and no temporary file is left.
not_kept() {
    seq -f 'command%g' 1 400 | LC_ALL=C sort | cmp - "$T/out" || return 1
    expect_status 0 || return 1
    printf 'zelto_path: %s\n' "$1" | diff -u - "$T/err" || return 1
    shift
    if [ "$#" -eq 0 ]; then
        [ ! -e "$cache" ] || {
            echo "a cache was left"
            return 1
        }
    else
        printf '%s\n' "$1" | cmp - "$cache" || return 1
    fi
    no_temporary_files
}

@test "a cache beyond the file-size limit costs only the cache" {
    mkexe "$T/bin" $(seq -f 'command%g' 1 400)
    path=$T/bin
    # SIGXFSZ ignored, as by a careful caller, or as a shell's ulimit leaves
    # it; with an old cache and without one.
    for disposition in SIG_IGN SIG_DFL; do
        for old in 'the old cache' ''; do
            rm -f "$cache"
            if [ -n "$old" ]; then
                printf '%s\n' "$old" >"$cache"
                at "$OLD" "$cache"
            fi
            # 1 KiB is far less than the listing. Standard output is a pipe,
            # which the limit leaves alone.
            (
                ulimit -f 1
                status=0
                wrap_words
                env -i HOME="$home" PATH="$path" "$PYTHON" -S -c 'import os, signal, sys
signal.signal(signal.SIGXFSZ, getattr(signal, sys.argv[1]))
os.execv(sys.argv[2], sys.argv[2:])' "$disposition" "${wrap[@]}" "$ZELTO_BIN" 2>"$T/err" ||
                    status=$?
                echo "$status" >"$T/status"
            ) | cat >"$T/out"
            status=$(cat "$T/status")
            not_kept "cache not written: over the file-size limit: $cache" ${old:+"$old"}
        done
    done
}

@test "a call that fails while the cache is stored costs only the cache, and leaves no file" {
    require_strace
    mkexe "$T/bin" $(seq -f 'command%g' 1 400)
    path=$T/bin
    # The call, the error injected into it, and the line on standard error.
    while read -r call error message; do
        printf 'the old cache\n' >"$cache"
        at "$OLD" "$cache"
        calls=$call when=
        [ "$call" != open ] || read -r calls when < <(open_call '\.tmp", O_WRONLY')
        # The listing is written to the new cache before standard output.
        [ "$call" != write ] || when=1
        when=${when:+:when=$when}
        zp_strace -e trace="$calls" -e inject="$calls:error=$error$when"
        not_kept "${message//\$T/$T}" 'the old cache'
    done <<-'CASES'
		open EIO cache not written: an input/output error: $T/home/.zelto_cache
		open ENOSPC cache not written: no space left on its file system: $T/home/.zelto_cache
		open EACCES cache not written: its directory may not be written: $T/home
		open EROFS cache not written: its directory may not be written: $T/home
		write ENOSPC cache not written: no space left on its file system: $T/home/.zelto_cache
		write EDQUOT cache not written: over the disk quota: $T/home/.zelto_cache
		renameat,renameat2 EIO cache not written: an input/output error: $T/home/.zelto_cache
		renameat,renameat2 EBUSY cache not written: it cannot be replaced: $T/home/.zelto_cache
		renameat,renameat2 EXDEV cache not written: it cannot be replaced: $T/home/.zelto_cache
		renameat,renameat2 EPERM cache not written: it cannot be replaced: $T/home/.zelto_cache
		fsync EINVAL cache not written: Invalid argument: $T/home/.zelto_cache
		fsync EROFS cache not written: Read-only file system: $T/home/.zelto_cache
		utimensat EPERM cache not written: Operation not permitted: $T/home/.zelto_cache
	CASES
}

@test "each rebuild names its temporary file anew" {
    require_strace
    mkexe "$T/bin" tool
    path=$T/bin
    for run in 1 2; do
        # The second run rebuilds however soon it follows the first.
        rm -f "$cache"
        zp_strace -e trace=open,openat
        expect_lines tool
        sed -n 's/.*"\(\.zelto_cache\..*\.tmp\)", O_WRONLY.*/\1/p' "$T/trace" >"$T/name$run"
        [ "$(wc -l <"$T/name$run")" -eq 1 ]
    done
    if cmp -s "$T/name1" "$T/name2"; then
        echo "both rebuilds named their temporary file $(cat "$T/name1")"
        return 1
    fi
}

@test "a file left at the temporary name a run tries first does not keep its cache from being written" {
    require_strace
    mkexe "$T/bin" tool
    path=$T/bin
    read -r call number < <(hold_point '\.zelto_cache\.[0-9]+-0\.tmp", O_WRONLY')
    [ -n "$number" ]
    rm "$cache"
    # As a run with the same process ID, killed before it could remove its
    # file, leaves it: planted once the run is held before it makes its own.
    plant() {
        printf 'left\n' >"$home/.zelto_cache.$held-0.tmp"
    }
    zp_held "$call" "$number" plant
    expect_lines tool
    cmp "$T/out" "$cache"
    [ "$(find "$home" -name '.zelto_cache?*')" = "$(ls -d "$home"/.zelto_cache.*-0.tmp)" ]
    printf 'left\n' | cmp - "$home"/.zelto_cache.*-0.tmp
}

@test "a signal while the cache is stored acts once the new cache is in place" {
    require_strace
    mkexe "$T/bin" $(seq -f 'command%g' 1 400)
    path=$T/bin
    printf 'the old cache\n' >"$cache"
    at "$OLD" "$cache"
    # SIGTERM comes once the new cache is flushed to disk, before it is
    # renamed into place.
    terminate() {
        kill -TERM "$held"
    }
    zp_held fsync 1 terminate
    [ "$status" -eq 143 ]
    seq -f 'command%g' 1 400 | LC_ALL=C sort | cmp - "$cache"
    no_temporary_files
}

@test "a replay whose read fails part way says so, and prints nothing twice" {
    require_strace
    mkexe "$T/bin" tool
    # No cat along PATH: the run prints the cache itself, a buffer at a time.
    path=$T/bin
    at "$OLD" "$T/bin"
    seq -f 'line%06g' 1 20000 >"$cache"
    at "$LATER" "$cache"
    zp_strace -P "$cache" -e trace=read -e inject=read:error=EIO:when=2
    printf 'zelto_path: read failed\n' | diff -u - "$T/err"
    [ "$status" -eq 1 ]
    head -c 65536 "$cache" | cmp - "$T/out"
}

# bats test_tags=root,host
@test "a cache in a full home costs only the cache" {
    mkexe "$T/bin" $(seq -f 'command%g' 1 400)
    path=$T/bin
    mount_image "$T/full" tmpfs
    home=$T/full cache=$T/full/.zelto_cache
    printf 'the old cache\n' >"$cache"
    at "$OLD" "$cache"
    dd if=/dev/zero of="$T/full/filler" bs=65536 2>/dev/null || true
    zp
    not_kept "cache not written: no space left on its file system: $cache" 'the old cache'
    rm "$cache"
    zp
    not_kept "cache not written: no space left on its file system: $cache"
}

@test "with standard output closed, a replay and a rebuild fail alike" {
    mkexe "$T/bin" tool
    path=$T/bin:$(sysdir)
    at "$OLD" "$T/bin"
    # HOME at each depth, so that any descriptor the run opens, as the first
    # free one, may stand where standard output was; with standard input
    # closed too, or not.
    for depth in 0 1 2 3; do
        home=$T/home
        for ((i = 0; i < depth; i++)); do
            home=$home/d
        done
        mkdir -p "$home"
        cache=$home/.zelto_cache
        for input in open closed; do
            for run in replay rebuild; do
                rm -f "$cache"
                if [ "$run" = replay ]; then
                    printf 'replayed\n' >"$cache"
                    at "$LATER" "$cache"
                fi
                status=0
                (
                    [ "$input" = open ] || exec <&-
                    wrap_words
                    exec env -i HOME="$home" PATH="$path" "${wrap[@]}" "$ZELTO_BIN" >&- 2>"$T/err"
                ) || status=$?
                printf 'zelto_path: write failed\n' | diff -u - "$T/err" || {
                    echo "HOME $home, standard input $input, $run"
                    return 1
                }
                [ "$status" -eq 1 ]
            done
        done
    done
}

@test "with standard output closed, a cache that was not written still says why" {
    mkexe "$T/bin" tool
    path=$T/bin
    own_home
    printf '#!/bin/sh\nexec "$@" >&-\n' >"$T/closed"
    chmod 755 "$T/closed"
    # The home's bits, and the line that comes before "write failed".
    while IFS='|' read -r bits message; do
        chmod "$bits" "$home"
        ZELTO_WRAP="$T/closed ${ZELTO_WRAP:-}" zp_as_user
        printf 'zelto_path: %s\nzelto_path: write failed\n' "${message//\$T/$T}" | diff -u - "$T/err"
        [ "$status" -eq 1 ]
        [ ! -e "$cache" ]
    done <<-'CASES'
		555|cache not written: its directory may not be written: $T/home
		1777|cache not written: a directory others may write: $T/home
	CASES
}

@test "a cache whose time the rename moved later, and that cannot be dated back, is removed, and the run says why" {
    mkexe "$T/bin" $(seq -f 'command%g' 1 400)
    path=$T/bin
    for old in 'the old cache' ''; do
        rm -f "$cache"
        if [ -n "$old" ]; then
            printf '%s\n' "$old" >"$cache"
            at "$OLD" "$cache"
        fi
        preloaded "${ZELTO_LATE_RENAME_LIB:-}" -- zp
        not_kept "cache not written: its time could not be set back (an input/output error): $cache"
    done
}

@test "a path in a line shows escaped every byte that could split the line, drive a terminal or make the path read as another" {
    utf8_locale
    mkexe "$T/bin" tool
    path=$T/bin
    physical=$(cd "$T" && pwd -P)
    row=0
    # The locale the run is given (utf8, the variables named, or none), the
    # bytes of a directory's name, as printf's format gives them, and how a
    # line shows them. Each is shown as the format writes it but for the
    # characters that stand as they are: in a UTF-8 locale, well-formed
    # UTF-8 that is neither a control nor a format character.
    while IFS='|' read -r locale bytes shown; do
        case $locale in
        utf8) run_env=("LC_ALL=$utf8") ;;
        none) run_env=() ;;
        *) read -ra run_env <<<"${locale//utf8/$utf8}" ;;
        esac
        # The row's directories, each in a directory of its own: one that
        # others may write and, for root, another user's.
        row=$((row + 1))
        mkdir -m 755 "$T/$row" "$T/$row/foreign"
        # shellcheck disable=SC2059 # the bytes are written as a format
        printf -v name "d${bytes}e"
        mkdir -m 777 "$T/$row/$name"
        if is_root; then
            mkdir -m 755 "$T/$row/foreign/$name"
            chown 65534:65534 "$T/$row/foreign/$name"
        fi
        # HOME's own path, a directory others may write; the working
        # directory, others' to write, of a relative HOME; and, for root,
        # another user's directory that a relative HOME starts from.
        for way in home working_directory foreign_working_directory; do
            home=$T/$row/$name
            message="cache not written: a directory others may write: $T/$row/d${shown}e"
            case $way in
            working_directory)
                cd "$T/$row/$name" || return 1
                home=.
                message="cache not written: a directory others may write: $physical/$row/d${shown}e" ;;
            foreign_working_directory)
                is_root || continue
                cd "$T/$row/foreign/$name" || return 1
                home=.
                message="cache not written: another user's directory: $physical/$row/foreign/d${shown}e" ;;
            esac
            zp
            cd "$T"
            expect_said 0 "$message" tool || {
                echo "name $bytes, $way, locale $locale"
                return 1
            }
        done
    done <<-'CASES'
		utf8|\nzelto_path: forged|\nzelto_path: forged
		utf8|\033]0;pwned\007|\033]0;pwned\007
		utf8|\t|\t
		utf8|\\|\\
		utf8|\001\037|\001\037
		utf8|\177|\177
		utf8|\303\251t\303\251|été
		utf8|\360\237\230\200|😀
		utf8|\342\200\247\342\201\260\357\273\276|‧⁰﻾
		utf8|\233|\233
		utf8|\302\233|\302\233
		utf8|\342\202|\342\202
		utf8|\300\257|\300\257
		utf8|\340\200\257|\340\200\257
		utf8|\340\237\277|\340\237\277
		utf8|\360\200\200\257|\360\200\200\257
		utf8|\360\217\277\277|\360\217\277\277
		utf8|\355\240\200|\355\240\200
		utf8|\364\220\200\200|\364\220\200\200
		utf8|\377|\377
		utf8|\330\234|\330\234
		utf8|\342\200\213\342\200\214\342\200\215|\342\200\213\342\200\214\342\200\215
		utf8|\342\200\216\342\200\217|\342\200\216\342\200\217
		utf8|\342\200\250\342\200\251|\342\200\250\342\200\251
		utf8|\342\200\252\342\200\256gnp.exe|\342\200\252\342\200\256gnp.exe
		utf8|\342\201\240\342\201\244|\342\201\240\342\201\244
		utf8|\342\201\246\342\201\251|\342\201\246\342\201\251
		utf8|\357\273\277|\357\273\277
		none|\303\2350;T \303\234|\303\2350;T \303\234
		none|\303\251\303\2332J|\303\251\303\2332J
		none|\nx\t\\|\nx\t\\
		LC_ALL=C|\303\251t\303\251|\303\251t\303\251
		LC_ALL=C LANG=utf8|\303\251|\303\251
		LC_CTYPE=C LANG=utf8|\303\251|\303\251
		LC_ALL=utf8 LC_CTYPE=C|\303\251|é
		LANG=utf8|\303\251|é
		LC_CTYPE=utf8 LANG=C|\342\200\256\303\251|\342\200\256é
	CASES
}

@test "a path cut for length ends in a mark, after a whole character" {
    utf8_locale
    mkexe "$T/bin" tool
    path=$T/bin
    # The cache's name is a link, through "." again and again, to a directory
    # whose path as walked takes every byte a path may hold but the last and
    # the NUL, and on to one named é in it, whose first byte would take that
    # last byte.
    max=$("$PYTHON" -S -c 'import os; print(os.pathconf("/", "PC_PATH_MAX"))')
    length=$((max - 3 - ${#home}))
    dir=x
    [ $((length % 2)) -eq 0 ] || dir=xx
    dots=$(((length - 1 - ${#dir}) / 2))
    mkdir -p "$home/$dir/é"
    way=$("$PYTHON" -S -c 'import sys; print("./" * int(sys.argv[1]), end="")' "$dots")
    ln -s "$way$dir/é/nodir/cache" "$cache"
    walked=$("$PYTHON" -S -c 'import sys; print("/." * int(sys.argv[1]), end="")' "$dots")
    while read -r locale; do
        run_env=(LC_ALL="${locale//utf8/$utf8}")
        zp
        expect_said 0 "cache not written: no directory to hold it: $home$walked/$dir/\\..." tool || {
            echo "locale $locale"
            return 1
        }
    done <<-'CASES'
		utf8
		C
	CASES
}

@test "memory running out while a directory is opened ends the run" {
    mkexe "$T/bin" tool
    path=$T/bin
    printf 'the old cache\n' >"$cache"
    at "$OLD" "$cache"
    zp_strace -P "$T/bin" -e trace=open,openat -e inject=open,openat:error=ENOMEM
    expect_failure 'malloc failed'
    printf 'the old cache\n' | cmp - "$cache"
}

@test "arguments change nothing" {
    mkexe "$T/bin" tool
    path=$T/bin
    zp
    expect_lines tool
    rm "$cache"
    zp -x --help extra
    expect_lines tool
}
