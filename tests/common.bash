# Shared set-up of the black-box tests. Each test gets a scratch tree under
# ${TMPDIR:-/tmp} that an ordinary user can reach, a HOME in it, and runs the
# built binary with no environment but HOME and PATH. The tests pass for root
# and for an ordinary user alike: where a case needs an ordinary user, root
# runs it as uid and gid 65534.

: "${ZELTO_BIN:?set ZELTO_BIN to the zelto_path binary under test}"

# fakeroot only pretends root, with a library it preloads into every program,
# which would fake the owners and modes that the cases set and judge: the
# cases run as the user they are, with no such library.
if [ -n "${FAKEROOTKEY:-}" ]; then
    unset FAKEROOTKEY LD_PRELOAD
fi

# A second long before any test runs, for mtimes set by hand.
OLD=1000000000
# A second long after any change a test makes, for a cache that is to be
# fresh: a component's change time, which no test can set, counts against a
# cache as its modification time does.
# The clock read by the shell itself, which every case would otherwise pay a
# process for.
printf -v LATER '%(%s)T' -1
# shellcheck disable=SC2034 # the suites use it
LATER=$((LATER + 100000))

# The interpreter itself, not a wrapper script that needs a PATH to work, as
# the build found it; by hand, python3's. Every helper runs it with -S: they
# need the standard library alone, and the site module's start-up, with the
# packages a version manager's interpreter carries, costs more than most of
# their work (70 of the 105 ms each start took here).
PYTHON=${ZELTO_PYTHON:-$(python3 -S -c 'import sys; print(sys.executable)')}

setup() {
    T=$(mktemp -d "${TMPDIR:-/tmp}/zelto-test.XXXXXX")
    chmod 755 "$T"
    home=$T/home
    mkdir "$home"
    cache=$home/.zelto_cache
    path=
}

teardown() {
    restore_hardlinks
    # File systems a case mounted, the last first.
    local mount
    for mount in ${mounted:-}; do
        umount "$mount"
    done
    # Directories a case left unreadable or unwritable stop an ordinary
    # user's rm, which then gets them back.
    rm -rf "$T" 2>/dev/null || {
        chmod -R u+rwx "$T"
        rm -rf "$T"
    }
}

# host_tests WHAT: skips, saying that the case WHAT, unless the cases that
# change the host (mount a file system, change a system-wide setting) are
# asked for with ZELTO_HOST_TESTS=1.
host_tests() {
    [ "${ZELTO_HOST_TESTS:-}" = 1 ] || skip "this case $1 on the host: set ZELTO_HOST_TESTS=1 to run it"
}

# Linux's fs.protected_hardlinks, which keeps a user from linking another's
# file, and a lock by which cases run side by side take turns at it.
protected_hardlinks=/proc/sys/fs/protected_hardlinks
hardlinks_lock=/tmp/zelto_path-protected_hardlinks.lock

# hardlinks_allowed: lets any user link another's file, as FreeBSD does by
# default, until restore_hardlinks, which teardown calls too. Does nothing
# where Linux's setting is missing or off already; skips unless host cases
# are asked for.
hardlinks_allowed() {
    [ -w "$protected_hardlinks" ] && [ "$(cat "$protected_hardlinks")" != 0 ] || return 0
    host_tests "turns fs.protected_hardlinks off for a while"
    local _
    # A lock left by a case that was killed is taken after a minute.
    for _ in $(seq 600); do
        ! mkdir "$hardlinks_lock" 2>/dev/null || break
        sleep 0.1
    done
    hardlinks_saved=$(cat "$protected_hardlinks")
    echo 0 >"$protected_hardlinks"
}

# restore_hardlinks: puts the setting back as it was before
# hardlinks_allowed, if it was called.
restore_hardlinks() {
    [ -n "${hardlinks_saved:-}" ] || return 0
    echo "$hardlinks_saved" >"$protected_hardlinks"
    hardlinks_saved=
    rmdir "$hardlinks_lock" 2>/dev/null || true
}

# mkfiles MODE DIR NAME...: files with MODE in DIR (created if need be),
# empty where they are new, made in bulk: a loop under bats' trap costs a
# millisecond a name.
mkfiles() {
    local mode=$1 dir=$2
    shift 2
    mkdir -p "$dir"
    [ "$#" -eq 0 ] || (cd "$dir" && printf './%s\0' "$@" | xargs -0 touch &&
        printf './%s\0' "$@" | xargs -0 chmod "$mode")
}

# mkexe DIR NAME...: executable files.
mkexe() {
    mkfiles 755 "$@"
}

# mkplain DIR NAME...: files without any execute bit.
mkplain() {
    mkfiles 644 "$@"
}

# utc_time SECONDS: the date and time, in UTC, of SECONDS since the epoch, as
# YYYY-MM-DDThh:mm:ss (the civil calendar from a count of days).
utc_time() {
    local days=$(($1 / 86400)) time=$(($1 % 86400))
    local z=$((days + 719468))
    local era=$((z / 146097))
    local doe=$((z - era * 146097))
    local yoe=$(((doe - doe / 1460 + doe / 36524 - doe / 146096) / 365))
    local doy=$((doe - (365 * yoe + yoe / 4 - yoe / 100)))
    local mp=$(((5 * doy + 2) / 153))
    local day=$((doy - (153 * mp + 2) / 5 + 1))
    local month=$((mp < 10 ? mp + 3 : mp - 9))
    local year=$((yoe + era * 400 + (month <= 2)))
    printf '%04d-%02d-%02dT%02d:%02d:%02d' "$year" "$month" "$day" \
        $((time / 3600)) $((time % 3600 / 60)) $((time % 60))
}

# at SECONDS[.FRACTION] FILE...: sets the modification time, in seconds since
# the epoch.
at() {
    local when=$1 fraction=
    shift
    case $when in
    *.*) fraction=.${when#*.} ;;
    esac
    touch -h -d "$(utc_time "${when%%.*}")${fraction}Z" "$@"
}

# mtime FILE: the modification time in whole seconds.
mtime() {
    "$PYTHON" -S -c 'import os, sys; print(int(os.stat(sys.argv[1]).st_mtime))' "$1"
}

# ctime FILE: the status change time in whole seconds.
ctime() {
    "$PYTHON" -S -c 'import os, sys; print(int(os.stat(sys.argv[1]).st_ctime))' "$1"
}

# nanoseconds FILE: the fraction of a second of the modification time, in
# nanoseconds.
nanoseconds() {
    "$PYTHON" -S -c 'import os, sys; print(os.stat(sys.argv[1]).st_mtime_ns % 10**9)' "$1"
}

# identity FILE: the inode and the modification time to the nanosecond,
# which a replaced file does not keep.
identity() {
    "$PYTHON" -S -c 'import os, sys; s = os.stat(sys.argv[1]); print(s.st_ino, s.st_mtime_ns)' "$1"
}

# uid_of FILE: the user ID that owns FILE (a link itself, not its target).
uid_of() {
    # shellcheck disable=SC2012 # the owner as both systems' ls shows it
    ls -ln "$1" | awk '{ print $3 }'
}

# mksocket FILE: binds a Unix-domain socket at FILE, and leaves it there.
mksocket() {
    "$PYTHON" -S -c 'import socket, sys; socket.socket(socket.AF_UNIX).bind(sys.argv[1])' "$1"
}

# mode FILE: the permission bits, in octal.
mode() {
    "$PYTHON" -S -c 'import os, sys; print("%o" % (os.stat(sys.argv[1]).st_mode & 0o7777))' "$1"
}

# date_cache SECONDS: sets the cache's time to SECONDS, keeping its fraction,
# and so its record.
date_cache() {
    "$PYTHON" -S -c 'import os, sys; s = os.stat(sys.argv[1])
os.utime(sys.argv[1], ns=(s.st_atime_ns, int(sys.argv[2]) * 10**9 + s.st_mtime_ns % 10**9))' \
        "$cache" "$1"
}

# settle: waits until every change made so far lies in a second no later
# than the one the next rebuild dates its cache in, as a change made long
# before would: the start of the next even second that is at least a second
# away.
settle() {
    "$PYTHON" -S -c 'import time; t = time.time(); time.sleep(int(t) + 1 + int(t + 1) % 2 + 0.1 - t)'
}

# Variables that every run of the binary gets besides its own, while a case
# sets them (preloaded does).
run_env=()

# preloaded LIBRARY NAME=VALUE... -- COMMAND...: runs COMMAND (zp,
# zp_as_user, bounded ...) with the test library LIBRARY (the path the build
# gave, or nothing) preloaded into each run of the binary, and these
# variables set. Skips where the binary takes no preloaded library (a static
# one).
preloaded() {
    [ -n "$1" ] || skip "a statically linked binary takes no preloaded library"
    local library=$T/${1##*/}
    # Where any user the case runs as can load it.
    [ -e "$library" ] || install -m 755 "$1" "$library"
    shift
    run_env=(LD_PRELOAD="$library" ASAN_OPTIONS=verify_asan_link_order=0)
    while [ "$1" != -- ]; do
        run_env+=("$1")
        shift
    done
    shift
    "$@"
    run_env=()
}

# at_clock TIME[,TIME...] COMMAND...: runs COMMAND (zp, zp_as_user, bounded
# ...) with the real-time clock of each run of the binary fixed: its
# readings give each TIME (SECONDS[.NANOSECONDS]) in turn, and the last for
# every reading after it (tests/fixed_clock.cpp). Skips where the binary
# takes no preloaded clock (a static one).
at_clock() {
    local times=$1
    shift
    preloaded "${ZELTO_FIXED_CLOCK_LIB:-}" ZELTO_FIXED_CLOCK="$times" -- "$@"
}

# settled COMMAND...: runs COMMAND (zp, zp_as_user ...) as a rebuild whose
# cache is dated after every change made so far, as one made long after them
# would be: with the clock fixed a few seconds ahead where the binary takes
# a preloaded clock, else once settle has waited for the next even second.
settled() {
    if [ -n "${ZELTO_FIXED_CLOCK_LIB:-}" ]; then
        at_clock "$(($(date -u +%s) + 4)).5" "$@"
    else
        settle
        "$@"
    fi
}

# next_second [odd|even]: waits until a tenth of a second into the next
# second, or the next odd or even one: late enough for a cache dated by a run
# started then not to allow for a clock tick at the turn of the second.
next_second() {
    "$PYTHON" -S -c 'import sys, time; t = time.time(); n = int(t) + 1
parity = {"odd": 1, "even": 0}.get(sys.argv[1] if len(sys.argv) > 1 else "")
n += parity is not None and n % 2 != parity; time.sleep(n + 0.1 - t)' "$@"
}

# mount_image DIR TYPE: makes a small image of file system TYPE in the
# scratch tree and mounts it on DIR (created): seconds, an ext4 with 128-byte
# inodes, which keeps whole seconds; ext4, which keeps nanoseconds; fat,
# through FUSE, which keeps two seconds and shows every file 0700, and
# fat-readable, which shows every file 0755 (umask 022); tmpfs, of half a
# megabyte, in
# memory, whose root is made 755 (not the sticky 1777 a tmpfs gets by
# default, which would hold no cache). Skips, saying why, where that cannot
# be done. The image is DIR.image.
mount_image() {
    local dir=$1 type=$2 image=$1.image
    is_root || skip "mounting a file system image needs root"
    host_tests "mounts a file system"
    mkdir -p "$dir"
    case $type in
    seconds | ext4)
        require mkfs.ext4 "the file system is an ext4 image, made on Linux"
        dd if=/dev/zero of="$image" bs=1024 count=4096 2>/dev/null
        if [ "$type" = seconds ]; then
            mkfs.ext4 -q -F -I 128 "$image" >/dev/null 2>&1
        else
            mkfs.ext4 -q -F "$image" >/dev/null 2>&1
        fi
        mount -o loop "$image" "$dir" 2>/dev/null ||
            skip "the image cannot be mounted through a loop device here" ;;
    fat | fat-readable)
        require mkfs.fat "the FAT image is made with mkfs.fat (dosfstools)"
        require fusefat "FAT is mounted through FUSE with fusefat"
        dd if=/dev/zero of="$image" bs=1024 count=8192 2>/dev/null
        mkfs.fat "$image" >/dev/null
        local options=rw+
        [ "$type" = fat ] || options=rw+,umask=022
        fusefat -o "$options" "$image" "$dir" >/dev/null 2>&1 ||
            skip "no FAT through FUSE here: fusefat cannot mount"
        ;;
    tmpfs)
        mount -t tmpfs -o size=512k,mode=755 tmpfs "$dir" 2>/dev/null || skip "no tmpfs can be mounted here" ;;
    esac
    mounted="$dir ${mounted:-}"
}

# records_kept: skips unless HOME keeps times to the nanosecond, and so the
# record of what a cache was made from.
records_kept() {
    : >"$home/probe"
    "$PYTHON" -S -c 'import os, sys; os.utime(sys.argv[1], ns=(0, 123456789))' "$home/probe"
    [ "$(nanoseconds "$home/probe")" -eq 123456789 ] ||
        skip "the scratch file system keeps no nanoseconds, so no cache records anything"
    rm "$home/probe"
}

# stress SUBCOMMAND [COUNT]: runs that part of stress.py; the figures it
# prints go to the TAP output.
stress() {
    local status=0
    "$PYTHON" -S "$BATS_TEST_DIRNAME/stress.py" "$@" >"$T/report" || status=$?
    sed 's/^/# /' "$T/report" >&3
    return "$status"
}

# require_strace: skips the test where Linux's strace is missing.
require_strace() {
    require strace "system calls are traced, held up or made to fail with Linux's strace"
}

# zp_strace OPTION...: as zp, under Linux's strace with these options, which
# traces to $T/trace. Skips where strace is missing.
zp_strace() {
    require_strace
    status=0
    env -i HOME="$home" PATH="$path" "${run_env[@]}" \
        ASAN_OPTIONS=detect_leaks=0:verify_asan_link_order=0 "$(command -v strace)" -f -qq \
        -o "$T/trace" "$@" "$ZELTO_BIN" >"$T/out" 2>"$T/err" || status=$?
}

# open_call PATTERN: the open whose line in strace's output matches PATTERN,
# in a run like the next one, as the call (open or openat, as the libc makes
# it) and its number among the run's calls of that name, which strace counts
# apart. The old cache is put back afterwards. Call require_strace first: a
# skip here would end only the subshell that reads the result.
open_call() {
    cp -p "$cache" "$T/old"
    zp_strace -e trace=open,openat
    mv "$T/old" "$cache"
    sed -E 's/^[0-9]+ +//' "$T/trace" | awk -v pattern="$1" '
        { count[$0 ~ /^openat\(/ ? "openat" : "open"]++ }
        $0 ~ pattern { call = $0 ~ /^openat\(/ ? "openat" : "open"; print call, count[call]; exit }'
}

# call_number CALL PATTERN: the number, among the calls of CALL that a run
# like the next one makes, of the first whose line in strace's output matches
# PATTERN (an extended regular expression). The caller undoes what the run
# changed. Call require_strace first.
call_number() {
    zp_strace -e trace="$1"
    sed -E 's/^[0-9]+ +//' "$T/trace" | awk -v pattern="$2" '{ n++ } $0 ~ pattern { print n; exit }'
}

# hold_point PATTERN: the system call made just before the first one whose
# line in strace's output matches PATTERN (an extended regular expression),
# in a run like the next one, as the call's name and its number among the
# run's calls of that name: where zp_held stops a run for it to act before
# that call. The caller undoes what the run changed. Call require_strace
# first.
hold_point() {
    zp_strace
    sed -E 's/^[0-9]+ +//' "$T/trace" | awk -v pattern="$1" '
        /^(---|\+\+\+) / { next }
        $0 ~ pattern { print previous, count[previous]; exit }
        { previous = $0; sub(/\(.*/, "", previous); count[previous]++ }'
}

# zp_held CALL NUMBER COMMAND...: as zp_strace, with the run stopped once its
# NUMBERth call of CALL has returned (strace sends it SIGSTOP there); COMMAND
# runs while it is stopped, with its process ID in $held, and the run goes
# on (SIGCONT) once COMMAND has ended. No clock is involved: the run stays
# stopped however long COMMAND takes. Fails at once, saying which stop never
# came, if the run is not seen stopped within two minutes: the run, stopped
# or not, is ended first.
zp_held() {
    local call=$1 number=$2 acted=0
    shift 2
    rm -f "$T/trace" "$T/status"
    in_own_group held_run "$call" "$number"
    held=$(stopped_run) || {
        end_group
        echo "the run was never seen stopped at call $number of $call; it was ended after two minutes"
        return 1
    }
    "$@" || acted=$?
    kill -CONT "$held"
    wait "$group"
    status=$(cat "$T/status")
    return "$acted"
}

# held_run CALL NUMBER: zp_strace, stopped at the NUMBERth call of CALL;
# its status goes to $T/status.
held_run() {
    zp_strace -e trace="$1" -e inject="$1:signal=SIGSTOP:when=$2"
    echo "$status" >"$T/status"
}

# in_own_group COMMAND...: starts COMMAND (a function, say) in the
# background, in a process group of its own whose ID goes to $group, without
# bats' own descriptor 3, so that nothing left of it holds bats up.
in_own_group() {
    set -m
    "$@" 3>&- &
    group=$!
    set +m
}

# end_group: ends what in_own_group started, with everything it started in
# turn (strace, and a run that strace stopped, which would otherwise wait
# for ever), and waits for it.
end_group() {
    kill -KILL -- "-$group" 2>/dev/null || true
    wait "$group" 2>/dev/null || true
}

# stopped_run: waits, for up to two minutes, until strace's output in
# $T/trace shows the run stopped by SIGSTOP and its state says so too, then
# prints its process ID. Fails, printing nothing, if it never is.
stopped_run() {
    "$PYTHON" -S - "$T/trace" <<-'PY'
		import os, sys, time
		deadline = time.monotonic() + 120
		while time.monotonic() < deadline:
		    try:
		        with open(sys.argv[1]) as f:
		            stops = [line.split()[0] for line in f if "stopped by SIGSTOP" in line]
		    except FileNotFoundError:
		        stops = []
		    if stops:
		        pid = stops[0]
		        try:
		            with open("/proc/%s/stat" % pid) as f:
		                state = f.read().rsplit(")", 1)[1].split()[0]
		        except OSError:
		            state = "T"  # no /proc: the trace's word alone
		        if state in "Tt":
		            print(pid)
		            sys.exit(0)
		    time.sleep(0.01)
		sys.exit(1)
	PY
}

# wait_for FILE WHAT: waits, for up to two minutes, until FILE exists. Fails,
# saying that it waited for WHAT, if it never does.
wait_for() {
    "$PYTHON" -S - "$1" <<-'PY' || {
		import os, sys, time
		deadline = time.monotonic() + 120
		while not os.path.exists(sys.argv[1]):
		    if time.monotonic() > deadline:
		        sys.exit(1)
		    time.sleep(0.01)
	PY
        echo "waited two minutes for $2"
        return 1
    }
}

# utf8_locale: sets utf8 to the name of a UTF-8 locale that the system has,
# for a run that is to show UTF-8 as it is. Skips where it has none.
utf8_locale() {
    for utf8 in C.UTF-8 en_US.UTF-8; do
        ! LC_ALL=$utf8 "$PYTHON" -S -c 'import locale; locale.setlocale(locale.LC_CTYPE, "")' \
            2>/dev/null || return 0
    done
    skip "no UTF-8 locale here, neither C.UTF-8 nor en_US.UTF-8"
}

# require TOOL REASON: skips the test, saying why, where TOOL is missing.
require() {
    command -v "$1" >/dev/null || skip "no $1: $2"
}

# sysdir: a PATH directory holding only a link to the system's cat, dated
# OLD, so that a fresh cache can be replayed. Prints its path.
sysdir() {
    mkdir -p "$T/sys"
    ln -sf "$(command -v cat)" "$T/sys/cat"
    at "$OLD" "$T/sys"
    printf '%s' "$T/sys"
}

# wrap_words: the words of ZELTO_WRAP, the command (valgrind, say) and its
# arguments that each run of the binary goes through, in the array wrap.
wrap_words() {
    read -ra wrap <<<"${ZELTO_WRAP:-}"
}

# zp_env NAME=VALUE... [-- ARG...]: runs the binary with no environment but
# the given one. Standard output goes to $T/out, standard error to $T/err, the
# exit status to $status.
zp_env() {
    local variables=()
    while [ "$#" -gt 0 ] && [ "$1" != -- ]; do
        variables+=("$1")
        shift
    done
    [ "$#" -eq 0 ] || shift
    status=0
    wrap_words
    env -i "${variables[@]}" "${run_env[@]}" "${wrap[@]}" "$ZELTO_BIN" "$@" >"$T/out" 2>"$T/err" ||
        status=$?
}

# zp [ARG...]: runs the binary with HOME=$home and PATH=$path.
zp() {
    zp_env HOME="$home" PATH="$path" -- "$@"
}

# bounded zp|zp_as_user [ARG...]: the run, stopped after 20 s, so that one
# that waits for ever (on a FIFO, or following links without end) fails the
# case rather than hang it.
bounded() {
    ZELTO_WRAP="$(command -v timeout) 20 ${ZELTO_WRAP:-}" "$@"
}

# is_root: whether the tests run as root (fakeroot's pretence is gone by
# now).
is_root() {
    [ "$(id -u)" -eq 0 ]
}

# zp_as_user [ARG...]: as zp, as an ordinary user: the one running the tests,
# or for root the unprivileged uid and gid 65534, with the supplementary
# groups in $user_groups (GID,GID...), or none. Root's run uses a copy of the
# binary in the scratch tree: the build tree may sit where uid 65534 cannot
# reach it.
zp_as_user() {
    if ! is_root; then
        zp "$@"
        return
    fi
    install -m 755 "$ZELTO_BIN" "$T/zelto_path"
    status=0
    wrap_words
    env -i HOME="$home" PATH="$path" "${run_env[@]}" \
        "$PYTHON" -S "$BATS_TEST_DIRNAME/as_user.py" ${user_groups:+-g "$user_groups"} \
        "${wrap[@]}" "$T/zelto_path" "$@" >"$T/out" 2>"$T/err" || status=$?
    [ "$status" -ne 77 ] || skip "$(cat "$T/err")"
}

# own_home: gives HOME to the user zp_as_user runs as.
own_home() {
    if is_root; then
        chown 65534:65534 "$home"
    fi
}

# expected_lines LINE...: these lines, or nothing, in $T/expected.
expected_lines() {
    if [ "$#" -eq 0 ]; then
        : >"$T/expected"
    else
        printf '%s\n' "$@" >"$T/expected"
    fi
}

# expect_lines LINE...: standard output is exactly these lines; status 0.
expect_lines() {
    expected_lines "$@"
    if ! diff -u "$T/expected" "$T/out" || [ "$status" -ne 0 ] || [ -s "$T/err" ]; then
        printf 'status %s, standard error:\n' "$status"
        cat "$T/err"
        return 1
    fi
}

# expect_said STATUS MESSAGE LINE...: standard output is exactly these lines,
# the exit status STATUS, and standard error the one line with MESSAGE.
expect_said() {
    local expected_status=$1 message=$2
    shift 2
    expected_lines "$@"
    diff -u "$T/expected" "$T/out" || return 1
    printf 'zelto_path: %s\n' "$message" | diff -u - "$T/err" || return 1
    expect_status "$expected_status"
}

# expect_failure MESSAGE: one failure line with MESSAGE, status 1, and nothing
# on standard output.
expect_failure() {
    printf 'zelto_path: %s\n' "$1" | diff -u - "$T/err" || return 1
    expect_status 1 || return 1
    [ ! -s "$T/out" ] || {
        echo "standard output is not empty"
        return 1
    }
}

# expect_status STATUS: the run's exit status is STATUS.
expect_status() {
    [ "$status" -eq "$1" ] || {
        echo "exit status $status, not $1"
        return 1
    }
}

# no_temporary_files: nothing but the cache is left in HOME.
no_temporary_files() {
    local left
    left=$(find "$home" -maxdepth 1 -name '.zelto_cache?*')
    [ -z "$left" ] || {
        echo "left in HOME: $left"
        return 1
    }
}
