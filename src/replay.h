// The replay of a fresh cache.

#pragma once

// Prints the cache file that cache_is_fresh found fresh, through cat from an
// absolute PATH component, which takes the process's place. Where standard
// output was left non-blocking, which cat may give up on, or where no cat can
// be run, the run prints it itself and exits 0, or 1 if a read or write
// fails part way. Returns only if the cache could not be read, before
// anything is printed.
void replay_cache();
