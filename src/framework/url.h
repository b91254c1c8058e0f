// Parsed URLs, following the URL Standard for the special schemes: scheme and host
// lower-cased, the scheme's default port dropped, user name and password kept apart.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace fw {

struct Url {
    std::string scheme;    // lower case, without ":"
    std::string username;  // empty when absent
    std::optional<std::string> password;
    std::string host;  // special schemes: lower-case ASCII, IDN in punycode; others: as written
    std::optional<uint16_t> port;  // none when absent or the scheme's default
    std::string path;
    std::optional<std::string> query;     // without "?"
    std::optional<std::string> fragment;  // without "#"
    std::string href;                     // the serialised URL
};

// None when the text is not an absolute URL.
std::optional<Url> parse_url(std::string_view text);

// "scheme://host[:port]" for URLs with a host, "null" otherwise.
std::string url_origin(const Url& url);

}  // namespace fw
