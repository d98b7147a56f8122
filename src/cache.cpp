// The cache file: whether it is fresh for this user and PATH, its
// replacement by a new listing, and its replay through cat.

#include "cache.h"

#include "descriptor.h"
#include "digest.h"
#include "fatal.h"
#include "location.h"
#include "path.h"
#include "record.h"
#include "replace.h"
#include "user.h"

#include <cerrno>
#include <climits>
#include <cstdio>
#include <cstdlib>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

// The cache file the freshness test judged, open for the replay.
file_descriptor judged_cache;

// Whether the open cache, whose status is cache, is fresh for this user and
// PATH.
bool judge(const struct stat& cache)
{
    const std::time_t cached = cache.st_mtim.tv_sec;
    const bool recorded = is_record(cache.st_mtim.tv_nsec);
    path_digest given = digest_path(search_path);
    // Another user could fill a cache of theirs, and date it, as they
    // pleased; so could one who may write it.
    if (cache.st_uid != run_uid || (cache.st_mode & (S_IWGRP | S_IWOTH)) != 0)
        return false;
    char component[PATH_MAX];
    for (const char* rest = search_path; next_component(rest, component);) {
        struct stat status {};
        const bool found = stat(component, &status) == 0;
        // Without a record, a change time counts too: it shows a change whose
        // modification time was set back.
        if (found && (later_than_cache(status.st_mtim, cached, recorded) ||
                      later_than_cache(status.st_ctim, cached, recorded)))
            return false;
        add_status(given, found ? &status : nullptr);
    }
    return !recorded || record_of(given) == cache.st_mtim.tv_nsec;
}

// Copies the judged cache to standard output, waiting for the reader, a
// buffer at a time, and exits 0. Returns if the first read fails, before
// anything is printed; a later failure ends the run.
void copy_cache()
{
    char buffer[65536];
    for (bool printed = false;; printed = true) {
        ssize_t got = 0;
        do
            got = read(judged_cache.fd, buffer, sizeof buffer);
        while (got < 0 && errno == EINTR);
        if (got < 0 && !printed)
            return;
        if (got < 0)
            fatal("read failed");
        if (got == 0)
            std::exit(0);
        if (!write_all(STDOUT_FILENO, buffer, static_cast<std::size_t>(got)))
            fatal("write failed");
    }
}

// Runs cat from the first absolute PATH component that holds one it can run,
// as the process's replacement. An empty or relative component would name a
// directory of the home, which another user may have chosen. Returns if none
// can be run.
void exec_cat()
{
    char component[PATH_MAX];
    char program[PATH_MAX];
    char name[] = "cat";
    char* const arguments[] = {name, nullptr};
    for (const char* rest = search_path; next_component(rest, component);) {
        if (component[0] != '/')
            continue;
        const int length = std::snprintf(program, sizeof program, "%s/cat", component);
        if (length > 0 && static_cast<std::size_t>(length) < sizeof program)
            execv(program, arguments);
    }
}

// The line that says why the cache was not written, and the path it is
// about.
const char* said_of(const char* why, const char* path)
{
    static char line[PATH_MAX + 64];
    std::snprintf(line, sizeof line, "%.60s: %.*s", why, PATH_MAX - 1, path);
    return line;
}

} // namespace

bool cache_is_fresh()
{
    locate_cache(cache_file);
    const cache_location& place = cache_place;
    // Anything but a regular file (a FIFO would block cat, a directory fail
    // it) is neither opened nor replayed.
    if (place.verdict != ground::own || !place.found || !S_ISREG(place.status.st_mode))
        return false;
    // Judged only if it is still the file found, opened without waiting,
    // should a FIFO have taken its place since. cat gets it as its standard
    // input alone.
    judged_cache.reset(
        openat(place.directory, place.name, O_RDONLY | O_NONBLOCK | O_NOFOLLOW | O_CLOEXEC));
    struct stat opened {};
    if (judged_cache.fd < 0 || fstat(judged_cache.fd, &opened) != 0 ||
        opened.st_dev != place.status.st_dev || opened.st_ino != place.status.st_ino ||
        !judge(opened)) {
        judged_cache.reset();
        return false;
    }
    return true;
}

const char* store_cache(const char* text, std::size_t size, const timespec& modified)
{
    const cache_location& place = cache_place;
    switch (place.verdict) {
    case ground::own:
        break;
    case ground::foreign_link:
        return said_of("cache not written: another user's link", place.named);
    case ground::foreign_dir:
        return said_of("cache not written: another user's directory", place.named);
    case ground::open_dir:
        return said_of("cache not written: a directory others may write", place.named);
    case ground::names_directory:
        return said_of("cache not written: a link names a directory", place.named);
    case ground::no_directory:
        return said_of("cache not written: no directory to hold it", place.named);
    }
    const struct stat* old = place.found ? &place.status : nullptr;
    if (old != nullptr && S_ISDIR(old->st_mode))
        return said_of("cache not written: a directory is in its place", place.named);
    // No one else may write the cache's directory, so whatever stands at its
    // name the user or root put there: a device, FIFO or socket, as a link to
    // /dev/null, turns the cache off, and replacing it would replace the
    // system's device.
    if (old != nullptr && !S_ISREG(old->st_mode))
        return nullptr;
    switch (replace_file(place.directory, place.name, cache_file, text, size, modified, old)) {
    case replace_result::done:
        return nullptr;
    case replace_result::not_kept:
        return "cache not written";
    case replace_result::not_created:
        return said_of("cache not written: its directory may not be written", place.where);
    case replace_result::not_renamed:
        return said_of("cache not written: it cannot be replaced", place.named);
    }
    return nullptr;
}

void replay_cache()
{
    // cat gives up on a standard output that would block. The flag belongs
    // to whoever handed the descriptor over, so it is left as it is, and
    // the cache is copied by a writer that waits; so it is where no cat can
    // be run. cat reads the judged file as its standard input: a cache
    // renamed into place since cannot be printed instead.
    // The copy dup2 makes does not close on exec; the cache opened as the
    // standard input itself, which was closed, is made to stay open.
    const int flags = fcntl(STDOUT_FILENO, F_GETFL);
    const int fd = judged_cache.fd;
    if ((flags < 0 || (flags & O_NONBLOCK) == 0) &&
        (fd == STDIN_FILENO ? fcntl(fd, F_SETFD, 0) == 0 : dup2(fd, STDIN_FILENO) >= 0))
        exec_cat();
    copy_cache();
    judged_cache.reset();
}
