// The listing, written to the cache and to standard output.

#pragma once

#include <ctime>

// Writes name_list, sorted, one name per line, to the cache file, dated
// cache_time, and then to standard output; a listing that is not complete,
// or that not_cached, a line, says is not to be kept, is not stored. The line
// that says why the cache was not written, not_cached or what storing it met,
// follows on standard error.
void write_listing(bool complete, const char* not_cached, const timespec& cache_time);
