// Preloaded into the binary by the cases that judge a cache on a file system
// that keeps no modes (ZELTO_MODELESS_LIB): every fchmod fails with ENOSYS,
// as it does on FAT through FUSE.

#include <cerrno>
#include <sys/stat.h>

extern "C" int fchmod(int, mode_t)
{
    errno = ENOSYS;
    return -1;
}
