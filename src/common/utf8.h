// UTF-8 decoding and the Unicode White_Space property, for texts read from outside.
#pragma once

#include <optional>
#include <string_view>

namespace common {

// Decodes one UTF-8 sequence at `pos` and sets `length`; none when it is malformed (overlong
// forms, surrogates and values above U+10FFFF included) or cut short.
std::optional<char32_t> decode_utf8(std::string_view text, size_t pos, size_t& length);

bool is_valid_utf8(std::string_view text);

// Characters with the Unicode White_Space property.
bool is_unicode_white_space(char32_t c);

}  // namespace common
