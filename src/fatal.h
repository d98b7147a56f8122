// The lines on standard error, and the run's one way to fail. A run writes
// one, or two where standard output fails after a cache that was not
// written: why the cache was not, then "write failed".

#pragma once

#include <cstddef>

// Writes "zelto_path: <message>" to standard error.
void report(const char* message);

// Reports message and exits with status 1.
[[noreturn]] void fatal(const char* message);

// realloc that does not come back empty-handed: on failure the run ends with
// message.
void* reallocate(void* block, std::size_t size, const char* message);
