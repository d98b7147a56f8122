// Replacing a file whole: a temporary file beside it, written, dated,
// flushed and renamed over it, with every signal held meanwhile.

#include "replace.h"

#include "descriptor.h"

#include <cerrno>
#include <climits>
#include <csignal>
#include <cstdio>
#include <cstring>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

// Creates a new file, mode 0600, in directory, under a name no other run is
// using, never through a link, and returns it open, or none with errno set.
// The name is made of the process's ID, and a count where a run killed
// before it could remove its file left that one behind: the directory is
// one no other user may write, so no one else can make the name first.
file_descriptor create_temporary(int directory, const char* base, char (&temporary)[PATH_MAX])
{
    const auto process = static_cast<long>(getpid());
    for (int attempt = 0; attempt < 100; ++attempt) {
        const int length =
            std::snprintf(temporary, sizeof temporary, "%.200s.%ld-%d.tmp", base, process, attempt);
        if (length < 0 || static_cast<std::size_t>(length) >= sizeof temporary)
            break;
        file_descriptor file{openat(directory, temporary,
                                    O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600)};
        if (file.fd >= 0 || errno != EEXIST)
            return file;
    }
    errno = EEXIST;
    return file_descriptor{};
}

// Sets fd's modification time to time, and reads back in kept the time the
// file system kept. False, with errno set, if either fails.
bool set_time(int fd, const timespec& time, timespec& kept)
{
    // The access time is set too: FAT through FUSE ignores a change that
    // leaves it out.
    const timespec times[2] = {{0, UTIME_NOW}, time};
    struct stat status {};
    if (futimens(fd, times) != 0 || fstat(fd, &status) != 0)
        return false;
    kept = status.st_mtim;
    return true;
}

// Sets fd's modification time to modified, or, where the file system keeps
// less than that (a fraction cut short, two-second times rounded up), to the
// latest whole second no later than it that it keeps: a later time would
// claim more than was asked. False, with errno set, if the time cannot be
// set.
bool set_modified(int fd, const timespec& modified)
{
    timespec kept{};
    if (modified.tv_nsec != 0) {
        if (!set_time(fd, modified, kept))
            return false;
        if (kept.tv_sec == modified.tv_sec && kept.tv_nsec == modified.tv_nsec)
            return true;
    }
    for (std::time_t back = 0; back < 4; ++back) {
        if (!set_time(fd, {modified.tv_sec - back, 0}, kept))
            return false;
        if (kept.tv_sec < modified.tv_sec || (kept.tv_sec == modified.tv_sec && kept.tv_nsec == 0))
            return true;
    }
    // No time near it is kept: a cache dated as early as can be is rebuilt.
    return set_time(fd, {0, 0}, kept);
}

// Writes text whole to the temporary file open as fd, makes it its owner's
// alone, dates it modified, and flushes it to disk. False, with errno set, if
// any of that fails.
bool fill(int fd, const char* text, std::size_t size, const timespec& modified)
{
    // The mode it was created with is 0600 less the umask: the owner's own
    // read and write bits are given back, as a cache its owner cannot read
    // would be read again by every run. A file system that keeps no modes
    // (FAT) keeps the mode it has. The time is set last, as any write would
    // move it again; fsync makes the content durable before the rename makes
    // it the file, so that a crash cannot leave an empty file that passes for
    // new.
    return write_all(fd, text, size) &&
           (fchmod(fd, S_IRUSR | S_IWUSR) == 0 || errno == ENOSYS || errno == EPERM ||
            errno == EOPNOTSUPP) &&
           set_modified(fd, modified) && fsync(fd) == 0;
}

// Dates the file open as fd, just renamed, modified again where the rename
// moved its time later, as some file systems (FAT through FUSE) do. False,
// with errno set, if its time cannot be read or set back: it would claim a
// time its scan did not cover.
bool keep_time(int fd, const timespec& modified)
{
    struct stat status {};
    if (fstat(fd, &status) != 0)
        return false;
    const bool later =
        status.st_mtim.tv_sec > modified.tv_sec ||
        (status.st_mtim.tv_sec == modified.tv_sec && status.st_mtim.tv_nsec > modified.tv_nsec);
    return !later || set_modified(fd, modified);
}

// Writes the temporary file, made in directory and open as fd, and renames
// it over name; removes it unless that is done.
replace_result fill_and_rename(int directory, int fd, const char* temporary, const char* name,
                               const char* text, std::size_t size, const timespec& modified)
{
    replace_result result{replace_result::fill, 0};
    if (fill(fd, text, size, modified)) {
        if (renameat(directory, temporary, directory, name) == 0) {
            if (keep_time(fd, modified))
                return {replace_result::none, 0};
            // Removed, it costs the next run a rebuild; left, a change made
            // after its scan would never be seen.
            result = {replace_result::redate, errno};
            unlinkat(directory, name, 0);
            return result;
        }
        result.failed = replace_result::rename;
    }
    result.error = errno;
    unlinkat(directory, temporary, 0);
    return result;
}

} // namespace

replace_result replace_file(int directory, const char* name, const char* base, const char* text,
                            std::size_t size, const timespec& modified)
{
    // Until the rename, a signal would strand the temporary file: hold every
    // signal that can be held, and let it act once the file is whole. The
    // one a write over the file-size limit raises would then end the run: it
    // is ignored, so that the write fails instead, and is never held, so
    // that it is not left pending either.
    sigset_t held;
    sigset_t previous;
    sigfillset(&held);
    sigdelset(&held, SIGXFSZ);
    sigprocmask(SIG_SETMASK, &held, &previous);
    struct sigaction ignore {};
    struct sigaction file_size {};
    ignore.sa_handler = SIG_IGN;
    sigemptyset(&ignore.sa_mask);
    sigaction(SIGXFSZ, &ignore, &file_size);
    char temporary[PATH_MAX];
    const file_descriptor file = create_temporary(directory, base, temporary);
    const replace_result result =
        file.fd >= 0 ? fill_and_rename(directory, file.fd, temporary, name, text, size, modified)
                     : replace_result{replace_result::create, errno};
    sigaction(SIGXFSZ, &file_size, nullptr);
    sigprocmask(SIG_SETMASK, &previous, nullptr);
    return result;
}
