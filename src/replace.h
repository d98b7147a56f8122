// Replacing a file whole, so that no one sees part of one.

#pragma once

#include <cstddef>
#include <ctime>

// What became of a replacement: done, or the step that failed, with the
// error it failed with.
struct replace_result {
    enum step_failed {
        none,   // the new file is in place
        create, // it could not be created
        fill,   // it could not be written, dated or flushed whole
        rename, // it could not be put in the old one's place
        redate, // it was, but its time, which the rename moved later, could
                // not be set back: it was removed
    } failed;
    int error;
};

// Replaces the file called name in the open directory with text, as a whole,
// dated modified, or, where the file system cannot keep that, the latest
// whole second no later than it that it keeps: other processes see the old
// file or the new one, never part of one. The new file is made beside it,
// under base and the process's ID, with mode 0600 whatever the umask and the
// old file's bits: its owner's alone, where the file system keeps modes at
// all. Unless it is done, no new file is left behind, and the old file is
// left as it was, unless the new one had taken its place and could not be
// dated back (redate): then neither is left.
replace_result replace_file(int directory, const char* name, const char* base, const char* text,
                            std::size_t size, const timespec& modified);
