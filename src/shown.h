// Paths as a line on standard error shows them.

#pragma once

#include <cstddef>

// The most bytes one byte of a path takes as shown.
inline constexpr std::size_t shown_bytes_per_byte = 4;

// What ends a path that was cut for length, as no whole path can show it: a
// backslash of the path always shows as two.
inline constexpr char cut_mark[] = "\\...";

// Whether lines may show UTF-8 as it is: the locale that LC_ALL, LC_CTYPE or
// LANG names, the first of them set, encodes characters in UTF-8. Where none
// is set, the POSIX locale's, whatever the C library's default. Looks at the
// locale on the first call only, which the first line made comes to.
bool lines_in_utf8();

// Writes path to out, as size bytes at most with the NUL, as a line shows it,
// so that no byte of a name that another user chose can end the line, reach
// the terminal as a control or make the path read as another: a line feed as
// \n, a tab as \t, the backslash as \\, and as \ooo, its value in three octal
// digits, any other control byte (0x01-0x1f, 0x7f) and, with utf8, any byte
// of a C1 control (U+0080-U+009F), of a bidirectional or invisible format
// character or a line or paragraph separator, or not part of well-formed
// UTF-8; without utf8, every byte past 0x7f, which a terminal that does not
// decode UTF-8 may take for a control. Other characters, in any language,
// stand as they are. A path that was cut before it came here, or that does
// not fit, is cut at a whole character and ends in cut_mark.
void show_path(const char* path, bool cut, bool utf8, char* out, std::size_t size);
