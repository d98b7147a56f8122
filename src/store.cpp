// Storing the listing as the cache where the walk found its place, and the
// line that says why it was not stored.

#include "store.h"

#include "location.h"
#include "replace.h"
#include "shown.h"

#include <cerrno>
#include <climits>
#include <cstdio>
#include <cstring>
#include <sys/stat.h>

namespace {

// Why a file could not be kept, for want of space or for an input/output
// error, in words that are the same whatever the C library; else null.
const char* cannot_keep(int error)
{
    switch (error) {
    case ENOSPC:
        return "no space left on its file system";
    case EDQUOT:
        return "over the disk quota";
    case EFBIG:
        return "over the file-size limit";
    case EIO:
        return "an input/output error";
    default:
        return nullptr;
    }
}

// The line for the path, as the walk took it.
const char* unwritten(const char* why, const walked_path& path)
{
    return ::unwritten(why, path.text, path.cut);
}

// The line for a replacement that failed as result says.
const char* not_replaced(const cache_location& place, const replace_result& result)
{
    const int error = result.error;
    if (result.failed == replace_result::create &&
        (error == EACCES || error == EPERM || error == EROFS))
        return unwritten("its directory may not be written", place.directory_path);
    const char* why = cannot_keep(error);
    if (why == nullptr && result.failed == replace_result::rename)
        return unwritten("it cannot be replaced", place.verdict_path);
    // Any other reason in the system's own words.
    if (why == nullptr)
        why = std::strerror(error);
    if (result.failed == replace_result::redate) {
        static char redate[128];
        std::snprintf(redate, sizeof redate, "its time could not be set back (%.80s)", why);
        why = redate;
    }
    return unwritten(why, place.verdict_path);
}

} // namespace

const char* unwritten(const char* why, const char* path, bool cut)
{
    static char shown[PATH_MAX * shown_bytes_per_byte + sizeof cut_mark];
    static char line[sizeof shown + 128];
    show_path(path, cut, lines_in_utf8(), shown, sizeof shown);
    std::snprintf(line, sizeof line, "cache not written: %.100s: %s", why, shown);
    return line;
}

const char* store_cache(const char* text, std::size_t size, const timespec& modified)
{
    const cache_location& place = cache_place;
    switch (place.verdict) {
    case ground::usable:
        break;
    case ground::foreign_link:
        return unwritten("another user's link", place.verdict_path);
    case ground::foreign_dir:
        return unwritten("another user's directory", place.verdict_path);
    case ground::writable_by_others:
        return unwritten("a directory others may write", place.verdict_path);
    case ground::names_directory:
        return unwritten("a link names a directory", place.verdict_path);
    case ground::unreachable:
        return unwritten("no directory to hold it", place.verdict_path);
    }
    const struct stat* old = place.file_found ? &place.file_status : nullptr;
    if (old != nullptr && S_ISDIR(old->st_mode))
        return unwritten("a directory is in its place", place.verdict_path);
    // No one else may write the cache's directory, so whatever stands at its
    // name the user or root put there: a device, FIFO or socket, as a link to
    // /dev/null, turns the cache off, and replacing it would replace the
    // system's device.
    if (old != nullptr && !S_ISREG(old->st_mode))
        return nullptr;
    const replace_result result =
        replace_file(place.directory.fd, place.file_name, cache_file, text, size, modified);
    return result.failed == replace_result::none ? nullptr : not_replaced(place, result);
}
