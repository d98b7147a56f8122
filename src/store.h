// Storing the listing as the cache, and the line that says why it was not.

#pragma once

#include <cstddef>
#include <ctime>

// Replaces the cache file that cache_is_fresh looked for with the listing
// text, dated modified. A device, FIFO or socket found there is left as it
// is. Returns the line that says why the cache was not written, the old one
// then left as it was, or removed where the new one took its place but could
// not be dated back; else null.
const char* store_cache(const char* text, std::size_t size, const timespec& modified);

// The line that says the cache was not written, why, and the path that is
// about, shown as show_path shows it, and marked cut where cut is set.
const char* unwritten(const char* why, const char* path, bool cut = false);
