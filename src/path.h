// PATH, its splitting into components, and their status.

#pragma once

#include <climits>
#include <sys/stat.h>

// PATH as the environment holds it; set once by the run, never written.
extern const char* search_path;

// Copies the next component of PATH, from rest on, into component and moves
// rest past it. Empty components are skipped, as is one too long to name a
// file. Returns false once there are no more.
bool next_component(const char*& rest, char (&component)[PATH_MAX]);

// Calls visit(component) for each component of PATH in order, the one loop
// over them. Stops at the first for which visit returns true, and returns
// whether one did.
template <typename Visit> bool find_component(Visit visit)
{
    char component[PATH_MAX];
    for (const char* rest = search_path; next_component(rest, component);)
        if (visit(static_cast<const char*>(component)))
            return true;
    return false;
}

// As find_component, with visit(component, status) given each component's
// status, links followed, or null where stat finds nothing there.
template <typename Visit> bool find_component_status(Visit visit)
{
    return find_component([&](const char* component) {
        struct stat status {};
        return visit(component, stat(component, &status) == 0 ? &status : nullptr);
    });
}
