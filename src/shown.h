// Paths as a line on standard error shows them.

#pragma once

#include <cstddef>

// The most bytes one byte of a path takes as shown.
inline constexpr std::size_t shown_bytes_per_byte = 4;

// Writes path to out, as size bytes at most with the NUL, as a line shows it,
// so that no byte of a name that another user chose can end the line or
// reach the terminal as a control: a line feed as \n, a tab as \t, the
// backslash as \\, and any other control byte (0x01-0x1f, 0x7f), any byte of
// a C1 control (U+0080-U+009F) and any byte that is not part of well-formed
// UTF-8 as \ooo, its value in three octal digits. Other characters, in any
// language, stand as they are. A path that does not fit is cut at a whole
// character.
void show_path(const char* path, char* out, std::size_t size);
