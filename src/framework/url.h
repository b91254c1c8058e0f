// Parsed URLs, as the URL Standard parses an absolute URL: scheme and host lower-cased, the
// scheme's default port dropped, user name and password kept apart, the parts percent-encoded.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace fw {

struct Url {
    std::string scheme;                   // lower case, without ":"
    std::string username;                 // empty when absent
    std::optional<std::string> password;  // none when absent or empty
    // Special schemes: lower-case ASCII, IDN in punycode, IPv4 dotted, IPv6 in brackets;
    // others: as written, with controls and non-ASCII percent-encoded. Empty when absent.
    std::string host;
    std::optional<uint16_t> port;         // none when absent or the scheme's default
    std::string path;                     // as serialised: "/a/b", or the opaque path of "mailto:x"
    std::optional<std::string> query;     // without "?"
    std::optional<std::string> fragment;  // without "#"
    std::string href;                     // the serialised URL
};

// None when the text is not an absolute URL.
std::optional<Url> parse_url(std::string_view text);

// "scheme://host[:port]" for URLs with a host, the inner URL's origin for a blob: URL of an
// http or https page, "null" otherwise (file: URLs included). Other schemes than the URL
// Standard's special ones keep "scheme://host", as the engine does for schemes registered with
// it (the local pages' scheme).
std::string url_origin(const Url& url);

}  // namespace fw
