// UTF-8 decoding and the Unicode White_Space test; pure, any thread.
#include "common/utf8.h"

namespace common {

// Read `length` only when a value comes back; an invalid lead byte leaves it unchanged.
std::optional<char32_t> decode_utf8(std::string_view s, size_t pos, size_t& length) {
    auto byte = [&](size_t i) { return static_cast<unsigned char>(s[i]); };
    unsigned char lead = byte(pos);
    char32_t cp = 0;
    char32_t min = 0;
    if (lead < 0x80) {
        length = 1;
        return lead;
    }
    // The lead's high bits give the length, its low bits start the value, and `min` is the
    // smallest value that length may encode.
    if ((lead & 0xE0) == 0xC0) {
        length = 2, cp = lead & 0x1F, min = 0x80;
    } else if ((lead & 0xF0) == 0xE0) {
        length = 3, cp = lead & 0x0F, min = 0x800;
    } else if ((lead & 0xF8) == 0xF0) {
        length = 4, cp = lead & 0x07, min = 0x10000;
    } else {
        // Continuation bytes (10xxxxxx) and leads of 0xF8 and above start no sequence.
        return std::nullopt;
    }
    if (pos + length > s.size())
        return std::nullopt;
    for (size_t i = 1; i < length; ++i) {
        if ((byte(pos + i) & 0xC0) != 0x80)
            return std::nullopt;
        cp = (cp << 6) | (byte(pos + i) & 0x3F);
    }
    // Overlong forms decode below `min`. For example, C0 80 gives 0, under 0x80, and is refused.
    if (cp < min || cp > 0x10FFFF || (cp >= 0xD800 && cp <= 0xDFFF))
        return std::nullopt;
    return cp;
}

bool is_valid_utf8(std::string_view text) {
    for (size_t pos = 0; pos < text.size();) {
        size_t length = 0;
        // ASCII runs are the common case of a web page; skip them a byte at a time cheaply.
        if (static_cast<unsigned char>(text[pos]) < 0x80) {
            ++pos;
            continue;
        }
        // pos advances by the sequence's length only after it decodes; one bad sequence makes the
        // whole text invalid.
        if (!decode_utf8(text, pos, length))
            return false;
        pos += length;
    }
    return true;
}

// Besides ASCII tab to carriage return and space, this covers the no-break spaces 0xA0 and 0x202F
// and the line and paragraph separators 0x2028 and 0x2029.
bool is_unicode_white_space(char32_t c) {
    return (c >= 0x09 && c <= 0x0D) || c == 0x20 || c == 0x85 || c == 0xA0 || c == 0x1680 ||
           (c >= 0x2000 && c <= 0x200A) || c == 0x2028 || c == 0x2029 || c == 0x202F ||
           c == 0x205F || c == 0x3000;
}

}  // namespace common
