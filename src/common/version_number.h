// One number of a dotted version ("0", "12", never "012"): the rule both version types share.
#pragma once

#include <cstdint>
#include <limits>
#include <optional>
#include <string_view>

namespace common {

// ASCII digits only, no leading zero on a number longer than one digit, fitting 64 bits;
// anything else (sign, blank, empty text) gives nothing.
inline std::optional<std::uint64_t> parse_version_number(std::string_view part) {
    if (part.empty() || (part.size() > 1 && part.front() == '0'))
        return std::nullopt;
    constexpr std::uint64_t max = std::numeric_limits<std::uint64_t>::max();
    std::uint64_t value = 0;
    for (char c : part) {
        if (c < '0' || c > '9')
            return std::nullopt;
        const auto digit = static_cast<std::uint64_t>(c - '0');
        if (value > (max - digit) / 10)
            return std::nullopt;
        value = value * 10 + digit;
    }
    return value;
}

}  // namespace common
