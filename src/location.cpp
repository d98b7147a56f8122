// Where the cache lives: the walk of HOME's own path and of the links at
// the cache's name, judging each directory and link on what is open.

#include "location.h"

#include "user.h"

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <optional>
#include <unistd.h>

cache_location cache_place;

namespace {

// Directories on the way are opened only to be looked in, where the system
// can: a directory that may be searched but not read is a way like any
// other.
#if defined(O_SEARCH)
constexpr int search_only = O_SEARCH;
#elif defined(O_PATH)
constexpr int search_only = O_PATH;
#else
constexpr int search_only = O_RDONLY;
#endif

constexpr int max_links = 40;

// Whether others may write a directory, whose status is given: add a name to
// it, a link of theirs or a name of any file they may link or move there.
bool others_may_write(const struct stat& status)
{
    return (status.st_mode & (S_IWGRP | S_IWOTH)) != 0;
}

// Whether a directory on the way is the run's own ground: its user's or
// root's, and writable by no one else, unless it is sticky. In a sticky one
// only a name's owner, the directory's or root may replace or remove that
// name, so the names of the way through it stay where they are.
ground judge_directory(const struct stat& status)
{
    if (!own_ground(status.st_uid))
        return ground::foreign_dir;
    if (others_may_write(status) && (status.st_mode & S_ISVTX) == 0)
        return ground::writable_by_others;
    return ground::usable;
}

// Appends component to path, behind a separator unless path is empty or
// ends in one, as far as it fits, and marks it cut where it does not: the
// path is only ever shown. A cut falls before a UTF-8 character, not inside
// one.
void append(walked_path& path, const char* component)
{
    // A path cut short takes nothing more: what followed would read as if
    // it came right after what was kept.
    if (path.cut)
        return;
    char* const text = path.text;
    std::size_t used = std::strlen(text);
    if (used != 0 && text[used - 1] != '/' && used + 1 < sizeof path.text)
        text[used++] = '/';
    const std::size_t whole = std::strlen(component);
    std::size_t length = std::min(whole, sizeof path.text - 1 - used);
    if (length < whole) {
        path.cut = true;
        // A UTF-8 character is at most four bytes: at most three of one
        // precede the continuation byte where the cut falls.
        const auto* bytes = reinterpret_cast<const unsigned char*>(component);
        for (std::size_t back = 0; back < 3 && length != 0 && (bytes[length] & 0xc0) == 0x80;
             ++back)
            --length;
    }
    std::memcpy(text + used, component, length);
    text[used + length] = '\0';
}

// Makes to the path from is, copying no more of it than it holds.
void assign(walked_path& to, const walked_path& from)
{
    std::memcpy(to.text, from.text, std::strlen(from.text) + 1);
    to.cut = from.cut;
}

// Gives the place its verdict, with the path that it is about: the place's
// directory, or component in it. The working directory, where a relative
// HOME starts, has no path as walked: it is named by the one the system
// gives it, where it is at fault.
ground give_verdict(cache_location& place, ground verdict, const char* component = nullptr)
{
    assign(place.verdict_path, place.directory_path);
    char* const text = place.verdict_path.text;
    if (component != nullptr && component[0] != '\0')
        append(place.verdict_path, component);
    else if (text[0] == '\0' && verdict != ground::usable &&
             getcwd(text, sizeof place.verdict_path.text) == nullptr)
        std::memcpy(text, ".", 2);
    return verdict;
}

// Opens name in the directory at, or the directory at itself for ".", as a
// directory to walk through, never through a link at name.
file_descriptor open_on_way(int at, const char* name)
{
    // openat, as some libraries (musl) set close-on-exec after open with a
    // call of their own.
    return file_descriptor{openat(at, name, O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC | search_only)};
}

// Makes opened, a directory just opened as component of the way, the
// place's directory, and judges it on what is open.
ground enter(cache_location& place, file_descriptor opened, const char* component)
{
    if (opened.fd < 0)
        return give_verdict(place, ground::unreachable, component);
    place.directory = std::move(opened);
    append(place.directory_path, component);
    if (fstat(place.directory.fd, &place.directory_status) != 0)
        return give_verdict(place, ground::unreachable);
    return give_verdict(place, judge_directory(place.directory_status));
}

// What is still to walk: the path, and then each link's text in place of the
// link, before what followed it; next points at the first component not yet
// walked.
struct way {
    char rest[PATH_MAX];
    const char* next = rest;
    int links = 0;
    walked_path last_link; // the path of the last link followed
};

// A component of the way, as take_component cuts it.
struct step {
    char name[PATH_MAX];
    std::size_t length;
    bool slash;        // whether a separator follows it
    const char* after; // what follows, past the separators
};

// A verdict that ends the walk, or none, where the walk goes on.
using walk_end = std::optional<ground>;

// Opens the root, where an absolute path, or a link whose text is one,
// starts again, and moves the way past the separators.
ground restart_at_root(cache_location& place, way& remaining)
{
    place.directory_path.text[0] = '\0';
    place.directory_path.cut = false;
    remaining.next += std::strspn(remaining.next, "/");
    return enter(place, open_on_way(AT_FDCWD, "/"), "/");
}

// Cuts the next component from the way.
void take_component(const way& remaining, step& taken)
{
    taken.length = std::strcspn(remaining.next, "/");
    std::memcpy(taken.name, remaining.next, taken.length);
    taken.name[taken.length] = '\0';
    taken.after = remaining.next + taken.length;
    taken.slash = *taken.after == '/';
    taken.after += std::strspn(taken.after, "/");
}

// Judges the file's name, taken, before anything at it is looked at: the
// directory that holds it is another matter than one on the way, sticky or
// not, as where others may add names, nothing at a name, not its owner, its
// type or its count of names, says who put it there.
ground judge_file_name(cache_location& place, const way& remaining, const step& taken)
{
    if (others_may_write(place.directory_status))
        return give_verdict(place, ground::writable_by_others);
    // Only a link's text can end the file's name in a separator, which asks
    // for a directory: no file is made for it.
    if (taken.slash) {
        assign(place.verdict_path, remaining.last_link);
        return ground::names_directory;
    }
    return ground::usable;
}

// Follows the link taken, whose status is link, in the place's directory: its
// text takes its place on the way, before what followed it.
ground follow_link(cache_location& place, way& remaining, const step& taken,
                   const struct stat& link)
{
    // No link is followed where others may add names, whoever owns it, the
    // run's user and root included: another user may have linked it there.
    if (others_may_write(place.directory_status))
        return give_verdict(place, ground::writable_by_others);
    if (!own_ground(link.st_uid))
        return give_verdict(place, ground::foreign_link, taken.name);
    // It stands where only its owner, the run's user or root, may replace
    // it: its text is read once, with nothing to look at again.
    char text[PATH_MAX];
    const ssize_t size = readlinkat(place.directory.fd, taken.name, text, sizeof text);
    if (size <= 0 || static_cast<std::size_t>(size) >= sizeof text)
        return give_verdict(place, ground::unreachable, taken.name);
    const auto length = static_cast<std::size_t>(size);
    const std::size_t after_length = std::strlen(taken.after);
    // The text and what followed it, behind a separator, must fit with the
    // terminating NUL, as the system's own walk needs.
    const std::size_t joined = after_length != 0 ? length + 1 + after_length : length;
    if (++remaining.links > max_links || joined >= sizeof remaining.rest)
        return give_verdict(place, ground::unreachable, taken.name);
    assign(remaining.last_link, place.directory_path);
    append(remaining.last_link, taken.name);
    // What followed the link still lies in rest: it moves first, behind a
    // separator, as the link's text may not end in one; a text that ends the
    // path is taken as it is.
    if (after_length != 0) {
        std::memmove(remaining.rest + length + 1, taken.after, after_length + 1);
        remaining.rest[length] = '/';
    }
    else {
        remaining.rest[length] = '\0';
    }
    std::memcpy(remaining.rest, text, length);
    remaining.next = remaining.rest;
    return ground::usable;
}

// Notes the file's name, taken, with its status where it was found.
ground note_file(cache_location& place, const step& taken, const struct stat* status)
{
    std::memcpy(place.file_name, taken.name, taken.length + 1);
    place.file_found = status != nullptr;
    if (status != nullptr)
        place.file_status = *status;
    return give_verdict(place, ground::usable, taken.name);
}

// Takes the component taken, the file's name where file is set: a directory
// on the way is entered, opened before anything else is asked of it, a link
// is followed, and the file's name noted, found or not; anything else ends
// the walk.
walk_end take_step(cache_location& place, way& remaining, const step& taken, bool file)
{
    if (!file) {
        file_descriptor directory = open_on_way(place.directory.fd, taken.name);
        if (directory.fd >= 0) {
            const ground entered = enter(place, std::move(directory), taken.name);
            if (entered != ground::usable)
                return entered;
            remaining.next = taken.after;
            return std::nullopt;
        }
    }
    struct stat status {};
    if (fstatat(place.directory.fd, taken.name, &status, AT_SYMLINK_NOFOLLOW) != 0) {
        if (file && errno == ENOENT)
            return note_file(place, taken, nullptr);
        return give_verdict(place, ground::unreachable, taken.name);
    }
    if (S_ISLNK(status.st_mode)) {
        const ground link = follow_link(place, remaining, taken, status);
        if (link != ground::usable)
            return link;
        return std::nullopt;
    }
    // Something other than a directory, or one that may not be opened, is
    // on the way.
    if (!file)
        return give_verdict(place, ground::unreachable, taken.name);
    return note_file(place, taken, &status);
}

// Walks path from the place's directory, entering each directory on the way
// and following each link. With to_file, the last component is the file's
// name, which is looked at but not entered; without, the walk ends in the
// last directory, which is then the place's.
ground walk(cache_location& place, const char* path, bool to_file)
{
    way remaining;
    const std::size_t path_length = std::strlen(path);
    if (path_length >= sizeof remaining.rest)
        return give_verdict(place, ground::unreachable, path);
    std::memcpy(remaining.rest, path, path_length + 1);
    for (;;) {
        if (*remaining.next == '/') {
            const ground root = restart_at_root(place, remaining);
            if (root != ground::usable)
                return root;
        }
        step taken;
        take_component(remaining, taken);
        if (taken.length == 0)
            return give_verdict(place, to_file ? ground::unreachable : ground::usable);
        const bool file = to_file && *taken.after == '\0';
        if (file) {
            const ground name = judge_file_name(place, remaining, taken);
            if (name != ground::usable)
                return name;
        }
        if (const walk_end end = take_step(place, remaining, taken, file))
            return *end;
    }
}

} // namespace

void locate_home(const char* home)
{
    cache_location& place = cache_place;
    // A relative HOME starts in the working directory, the first directory
    // on its way, which is judged as any other is.
    if (home[0] != '/') {
        place.verdict = enter(place, open_on_way(AT_FDCWD, "."), "");
        if (place.verdict != ground::usable)
            return;
    }
    place.verdict = walk(place, home, false);
}

void locate_cache()
{
    cache_location& place = cache_place;
    if (place.verdict != ground::usable)
        return;
    // The run changed into the home directory by name: the cache is looked
    // for only if that is the very directory walked, which stays open.
    struct stat here {};
    if (fstatat(AT_FDCWD, ".", &here, 0) != 0 || here.st_dev != place.directory_status.st_dev ||
        here.st_ino != place.directory_status.st_ino) {
        place.verdict = give_verdict(place, ground::unreachable);
        return;
    }
    place.verdict = walk(place, cache_file, true);
}
