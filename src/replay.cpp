// The replay of a fresh cache: cat, run on the judged file, or the run's own
// copy of it where cat cannot do that.

#include "replay.h"

#include "fatal.h"
#include "freshness.h"
#include "location.h"
#include "path.h"

#include <cerrno>
#include <climits>
#include <cstdio>
#include <cstdlib>
#include <fcntl.h>
#include <unistd.h>

namespace {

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
    char program[PATH_MAX];
    char name[] = "cat";
    char* const arguments[] = {name, nullptr};
    find_component([&](const char* component) {
        if (component[0] != '/')
            return false;
        const int length = std::snprintf(program, sizeof program, "%s/cat", component);
        if (length > 0 && static_cast<std::size_t>(length) < sizeof program)
            execv(program, arguments);
        return false;
    });
}

} // namespace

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
    // Standard output was closed where it is not open, or where a descriptor
    // the run opened took its number: nothing can be printed, as a rebuild
    // would find.
    if (flags < 0 || fd == STDOUT_FILENO || cache_place.directory.fd == STDOUT_FILENO)
        fatal("write failed");
    if ((flags & O_NONBLOCK) == 0 &&
        (fd == STDIN_FILENO ? fcntl(fd, F_SETFD, 0) == 0 : dup2(fd, STDIN_FILENO) >= 0))
        exec_cat();
    copy_cache();
    judged_cache = file_descriptor{};
}
