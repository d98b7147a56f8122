// Whether the cache is fresh for this user and PATH.

#pragma once

#include "descriptor.h"

// The cache file that cache_is_fresh judged fresh, open, for the replay.
extern file_descriptor judged_cache;

// True when the cache file is a regular file of this user's own, that no one
// else may write, on the run's own ground (see location.h), that this user
// can open, and no PATH component changed in a later second than it. A
// cache whose time records what it was made from is fresh only if this user,
// PATH and its components are still what it records. The cache is judged,
// and then replayed, from the one file opened here, judged_cache, which its
// group and others may no longer read by then, where the file system lets
// its mode be changed.
bool cache_is_fresh();
