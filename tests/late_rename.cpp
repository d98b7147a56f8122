// Preloaded into the binary by the case that judges a cache whose time the
// rename moved later and cannot be set back (ZELTO_LATE_RENAME_LIB): each
// rename that succeeds moves the modification time of what it renamed a
// minute past the clock's, as FAT through FUSE moves it, and every call that
// sets a file's times after it fails with EIO.

#include <cerrno>
#include <ctime>
#include <dlfcn.h>
#include <fcntl.h>
#include <sys/stat.h>

namespace {
bool renamed = false;
}

extern "C" int renameat(int from_directory, const char* from, int to_directory, const char* to)
{
    using renamer = int (*)(int, const char*, int, const char*);
    static const auto real = reinterpret_cast<renamer>(dlsym(RTLD_NEXT, "renameat"));
    const int result = real(from_directory, from, to_directory, to);
    if (result == 0) {
        timespec later{};
        clock_gettime(CLOCK_REALTIME, &later);
        later.tv_sec += 60;
        const timespec times[2] = {{0, UTIME_OMIT}, later};
        utimensat(to_directory, to, times, AT_SYMLINK_NOFOLLOW);
        renamed = true;
    }
    return result;
}

extern "C" int futimens(int fd, const timespec times[2])
{
    using setter = int (*)(int, const timespec*);
    static const auto real = reinterpret_cast<setter>(dlsym(RTLD_NEXT, "futimens"));
    if (renamed) {
        errno = EIO;
        return -1;
    }
    return real(fd, times);
}
