// PATH, and its splitting into components.

#include "path.h"

#include <cstring>

// Splits PATH at colons into NUL-terminated components, passing over empty and overlong ones.
const char* search_path;

bool next_component(const char*& rest, char (&component)[PATH_MAX])
{
    for (;;) {
        rest += std::strspn(rest, ":");
        if (*rest == '\0')
            return false;
        const std::size_t length = std::strcspn(rest, ":");
        const char* start = rest;
        rest += length;
        // Too long to fit with its NUL: rest is already past it, so the loop goes on to the next.
        if (length < sizeof component) {
            std::memcpy(component, start, length);
            component[length] = '\0';
            return true;
        }
    }
}
