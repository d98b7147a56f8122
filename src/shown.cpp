// Paths as a line on standard error shows them: escaped where a byte could
// end the line or drive a terminal.

#include "shown.h"

#include <cstdio>
#include <cstring>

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

// Writes to shown how the character at bytes is shown, and returns how many
// bytes of the path it stands for.
std::size_t show_character(const unsigned char* bytes, char (&shown)[shown_bytes_per_byte + 1])
{
    const unsigned char byte = bytes[0];
    const char* escape = byte == '\n'   ? "\\n"
                         : byte == '\t' ? "\\t"
                         : byte == '\\' ? "\\\\"
                                        : nullptr;
    if (escape != nullptr) {
        std::memcpy(shown, escape, 3);
        return 1;
    }
    const std::size_t length = byte >= 0x20 && byte < 0x7f ? 1 : sequence_length(bytes);
    if (length == 0) {
        std::snprintf(shown, sizeof shown, "\\%03o", byte);
        return 1;
    }
    std::memcpy(shown, bytes, length);
    shown[length] = '\0';
    return length;
}

} // namespace

void show_path(const char* path, char* out, std::size_t size)
{
    const auto* bytes = reinterpret_cast<const unsigned char*>(path);
    std::size_t used = 0;
    while (*bytes != '\0') {
        char shown[shown_bytes_per_byte + 1];
        const std::size_t taken = show_character(bytes, shown);
        const std::size_t length = std::strlen(shown);
        if (used + length >= size)
            break;
        std::memcpy(out + used, shown, length);
        used += length;
        bytes += taken;
    }
    if (size != 0)
        out[used] = '\0';
}
