// Paths as a line on standard error shows them: escaped where a byte could
// end the line, drive a terminal or make the path read as another, and
// marked where they were cut.

#include "shown.h"

#include <algorithm>
#include <clocale>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <iterator>
#include <langinfo.h>
#include <strings.h>

namespace {

// The length of the well-formed UTF-8 sequence at bytes, 2 to 4, or 0 where
// none starts there (the table of well-formed sequences in the Unicode
// standard): no overlong form, no surrogate, nothing past U+10FFFF. The C1
// controls, C2 80 to C2 9F, count as none.
std::size_t sequence_length(const unsigned char* bytes)
{
    const unsigned char lead = bytes[0];
    unsigned char low = 0x80;
    unsigned char high = 0xbf;
    std::size_t length = 0;
    if (lead >= 0xc2 && lead <= 0xdf) {
        length = 2;
        if (lead == 0xc2)
            low = 0xa0;
    }
    else if (lead >= 0xe0 && lead <= 0xef) {
        length = 3;
        if (lead == 0xe0)
            low = 0xa0;
        else if (lead == 0xed)
            high = 0x9f;
    }
    else if (lead >= 0xf0 && lead <= 0xf4) {
        length = 4;
        if (lead == 0xf0)
            low = 0x90;
        else if (lead == 0xf4)
            high = 0x8f;
    }
    else {
        return 0;
    }
    if (bytes[1] < low || bytes[1] > high)
        return 0;
    for (std::size_t i = 2; i < length; ++i)
        if (bytes[i] < 0x80 || bytes[i] > 0xbf)
            return 0;
    return length;
}

// The code point of the well-formed sequence of length bytes at bytes.
char32_t code_point(const unsigned char* bytes, std::size_t length)
{
    char32_t point = bytes[0] & (0x7fU >> length);
    for (std::size_t i = 1; i < length; ++i)
        point = point << 6 | (bytes[i] & 0x3fU);
    return point;
}

// Whether a character, invisible or steering the direction of the text
// around it, makes a path read as another: the bidirectional controls, the
// zero-width and other invisible format characters, and the line and
// paragraph separators.
bool is_format_character(char32_t point)
{
    return point == 0x061c || (point >= 0x200b && point <= 0x200f) ||
           (point >= 0x2028 && point <= 0x202e) || (point >= 0x2060 && point <= 0x2064) ||
           (point >= 0x2066 && point <= 0x2069) || point == 0xfeff;
}

// The length of the character at bytes that stands as it is, or 0 where its
// first byte is escaped.
std::size_t standing_length(const unsigned char* bytes, bool utf8)
{
    if (bytes[0] >= 0x20 && bytes[0] < 0x7f)
        return 1;
    if (!utf8)
        return 0;
    const std::size_t length = sequence_length(bytes);
    return length != 0 && !is_format_character(code_point(bytes, length)) ? length : 0;
}

// How one character of a path is shown: the bytes of the path it stands
// for, and the text that shows it.
struct shown_character {
    std::size_t taken;
    std::size_t length;
    char text[shown_bytes_per_byte + 1];
};

// How the character at bytes is shown.
shown_character show_character(const unsigned char* bytes, bool utf8)
{
    shown_character shown{1, 2, {'\\', '\0'}};
    switch (bytes[0]) {
    case '\n':
        shown.text[1] = 'n';
        return shown;
    case '\t':
        shown.text[1] = 't';
        return shown;
    case '\\':
        shown.text[1] = '\\';
        return shown;
    default:
        break;
    }
    const std::size_t length = standing_length(bytes, utf8);
    if (length == 0) {
        std::snprintf(shown.text, sizeof shown.text, "\\%03o", bytes[0]);
        shown.length = 4;
        return shown;
    }
    std::memcpy(shown.text, bytes, length);
    shown.taken = length;
    shown.length = length;
    return shown;
}

// Writes to out as many whole characters of path, as shown, as fit in room
// bytes with a NUL after them, and returns how many bytes they take; whole
// is set where they are all of path.
std::size_t show_characters(const char* path, bool utf8, char* out, std::size_t room, bool& whole)
{
    const auto* bytes = reinterpret_cast<const unsigned char*>(path);
    std::size_t used = 0;
    whole = false;
    while (*bytes != '\0') {
        const shown_character shown = show_character(bytes, utf8);
        if (used + shown.length >= room)
            return used;
        std::memcpy(out + used, shown.text, shown.length);
        used += shown.length;
        bytes += shown.taken;
    }
    whole = true;
    return used;
}

// Whether a locale's character set is UTF-8, whatever the C library calls it.
bool is_utf8(const char* codeset)
{
    return strcasecmp(codeset, "UTF-8") == 0 || strcasecmp(codeset, "UTF8") == 0;
}

// Whether the environment names a locale at all.
bool locale_named()
{
    constexpr const char* variables[] = {"LC_ALL", "LC_CTYPE", "LANG"};
    // std::ranges::any_of would do, but libc++ 14 has none.
    return std::any_of(std::begin(variables), std::end(variables), [](const char* variable) {
        const char* value = std::getenv(variable);
        return value != nullptr && value[0] != '\0';
    });
}

// What lines_in_utf8 found: unknown until it is first asked.
enum class line_encoding { unknown, utf8, bytes } encoding = line_encoding::unknown;

} // namespace

bool lines_in_utf8()
{
    // Some C libraries (musl) take UTF-8 where no variable names a locale;
    // the terminal of a run that names none, as root's often is, may not.
    if (encoding == line_encoding::unknown)
        encoding = locale_named() && std::setlocale(LC_CTYPE, "") != nullptr &&
                           is_utf8(nl_langinfo(CODESET))
                       ? line_encoding::utf8
                       : line_encoding::bytes;
    return encoding == line_encoding::utf8;
}

void show_path(const char* path, bool cut, bool utf8, char* out, std::size_t size)
{
    constexpr std::size_t mark_length = sizeof cut_mark - 1;
    bool whole = false;
    std::size_t used = size != 0 ? show_characters(path, utf8, out, size, whole) : 0;
    // A path cut, here or before, ends in the mark, with as many whole
    // characters before it as leave room for it.
    if ((!whole || cut) && size > mark_length) {
        used = show_characters(path, utf8, out, size - mark_length, whole);
        std::memcpy(out + used, cut_mark, mark_length);
        used += mark_length;
    }
    if (size != 0)
        out[used] = '\0';
}
