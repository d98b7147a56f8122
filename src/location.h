// Where the cache lives, and whether it is on the run's own ground.

#pragma once

#include "descriptor.h"

#include <climits>
#include <sys/stat.h>

// The cache file, always named relative to the home directory.
inline constexpr char cache_file[] = ".zelto_cache";

// The run keeps and reads a cache only on its own ground: from HOME's own
// path on, every directory on the way is its user's or root's and may be
// written by no one else unless it is sticky, the one that holds the file's
// name (HOME, or where the links at its name lead) by no one else at all,
// and every link is its user's or root's and stands where no one else may
// add a name. Each is checked on what is open, one component at a time, so
// that nothing swapped in meanwhile can lead the run elsewhere.
enum class ground {
    usable,             // its directory and name may hold the cache, whether
                        // a file is found there or not
    foreign_link,       // a link on the way is another user's
    foreign_dir,        // a directory on the way is another user's
    writable_by_others, // a directory on the way may be written by others
                        // and is not sticky, or one that holds a link on
                        // the way, or the file's name, may be
    names_directory,    // the links at the file's name end in "/", which
                        // names a directory
    unreachable,        // no directory to hold it: a directory on the way is
                        // missing or may not be searched, a link leads
                        // nowhere or round, a path would not fit, or the home
                        // directory walked is not the one the run works in
};

// A path as the walk took it, for lines to show: as much of it as fits, and
// whether it was cut for that.
struct walked_path {
    char text[PATH_MAX] = {};
    bool cut = false;
};

struct cache_location {
    ground verdict = ground::unreachable;
    file_descriptor directory;       // the directory the walk is in
    struct stat directory_status {}; // its status, taken on that descriptor
    walked_path directory_path;      // its path as walked
    walked_path verdict_path;        // what the verdict is about: the
                                     // directory or link at fault, or, where
                                     // the place is usable, the cache file's
                                     // own path
    char file_name[PATH_MAX] = {};   // the file's name in the directory
    bool file_found = false;         // whether it is there, with its
    struct stat file_status {};      // status, links not followed
};

// The location of the cache: HOME's directory once locate_home has walked
// it, and the cache file's once locate_cache has found it.
extern cache_location cache_place;

// Walks HOME's own path, from the root, or for a relative one from the
// working directory, before the run changes into it.
void locate_home(const char* home);

// Finds where the cache file lives, relative to the working directory, once
// the run has changed into the home directory that locate_home walked;
// anywhere else, nothing is found there.
void locate_cache();
