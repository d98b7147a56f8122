// Whether the cache is fresh: found on the run's own ground, the user's own,
// no newer than any PATH component, and made from what it records.

#include "freshness.h"

#include "digest.h"
#include "location.h"
#include "path.h"
#include "record.h"
#include "user.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <utility>

file_descriptor judged_cache;

namespace {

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
    const bool newer = find_component_status([&](const char*, const struct stat* status) {
        // Without a record, a change time counts too: it shows a change whose
        // modification time was set back.
        if (status != nullptr && (later_than_cache(status->st_mtim, cached, recorded) ||
                                  later_than_cache(status->st_ctim, cached, recorded)))
            return true;
        add_status(given, status);
        return false;
    });
    return !newer && (!recorded || record_of(given) == cache.st_mtim.tv_nsec);
}

// Makes the open cache, whose status is cache, its user's alone where its
// group or others may read it (as older releases, or a chmod, left it), on
// the descriptor judged, before anything is printed from it. Where that
// cannot be done (a file system that keeps no modes, a read-only one, an
// immutable file), the cache is replayed all the same: the file stays as
// readable as it was, and a rebuilt one would be no less, so refusing it
// would cost every run a scan and keep nothing private. The result is not
// looked at for that reason.
void make_private(int fd, const struct stat& cache)
{
    if ((cache.st_mode & (S_IRWXG | S_IRWXO)) != 0)
        (void)fchmod(fd, S_IRUSR | S_IWUSR);
}

} // namespace

bool cache_is_fresh()
{
    locate_cache();
    const cache_location& place = cache_place;
    // Anything but a regular file (a FIFO would block cat, a directory fail
    // it) is neither opened nor replayed.
    if (place.verdict != ground::usable || !place.file_found || !S_ISREG(place.file_status.st_mode))
        return false;
    // Judged only if it is still the file found, opened without waiting,
    // should a FIFO have taken its place since.
    file_descriptor cache{openat(place.directory.fd, place.file_name,
                                 O_RDONLY | O_NONBLOCK | O_NOFOLLOW | O_CLOEXEC)};
    struct stat opened {};
    if (cache.fd < 0 || fstat(cache.fd, &opened) != 0 ||
        opened.st_dev != place.file_status.st_dev || opened.st_ino != place.file_status.st_ino ||
        !judge(opened))
        return false;
    make_private(cache.fd, opened);
    judged_cache = std::move(cache);
    return true;
}
