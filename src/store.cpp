// Storing the listing as the cache where the walk found its place, and the
// line that says why it was not stored.

#include "store.h"

#include "location.h"
#include "replace.h"

#include <climits>
#include <cstdio>
#include <sys/stat.h>

namespace {

// The line that says why the cache was not written, and the path it is
// about.
const char* said_of(const char* why, const char* path)
{
    static char line[PATH_MAX + 64];
    std::snprintf(line, sizeof line, "%.60s: %.*s", why, PATH_MAX - 1, path);
    return line;
}

} // namespace

const char* store_cache(const char* text, std::size_t size, const timespec& modified)
{
    const cache_location& place = cache_place;
    switch (place.verdict) {
    case ground::own:
        break;
    case ground::foreign_link:
        return said_of("cache not written: another user's link", place.blamed_path);
    case ground::foreign_dir:
        return said_of("cache not written: another user's directory", place.blamed_path);
    case ground::open_dir:
        return said_of("cache not written: a directory others may write", place.blamed_path);
    case ground::names_directory:
        return said_of("cache not written: a link names a directory", place.blamed_path);
    case ground::no_directory:
        return said_of("cache not written: no directory to hold it", place.blamed_path);
    }
    const struct stat* old = place.file_found ? &place.file_status : nullptr;
    if (old != nullptr && S_ISDIR(old->st_mode))
        return said_of("cache not written: a directory is in its place", place.blamed_path);
    // No one else may write the cache's directory, so whatever stands at its
    // name the user or root put there: a device, FIFO or socket, as a link to
    // /dev/null, turns the cache off, and replacing it would replace the
    // system's device.
    if (old != nullptr && !S_ISREG(old->st_mode))
        return nullptr;
    switch (replace_file(place.directory.fd, place.file_name, cache_file, text, size, modified)) {
    case replace_result::done:
        return nullptr;
    case replace_result::not_kept:
        return "cache not written";
    case replace_result::not_created:
        return said_of("cache not written: its directory may not be written", place.directory_path);
    case replace_result::not_renamed:
        return said_of("cache not written: it cannot be replaced", place.blamed_path);
    }
    return nullptr;
}
