// Fuzzes the URL parser and the address tests built on it: no input crashes the parser, the text
// of a parsed URL parses to the same URL, and neither address test admits a URL that leads
// anywhere but where it claims (the service's origin for is_service_url).

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <optional>
#include <string>
#include <string_view>

#include "config/addresses.h"
#include "config/service.h"
#include "framework/url.h"

namespace {

[[noreturn]] void fail(const char* what, const fw::Url& url) {
    std::fprintf(stderr, "invariant broken: %s (href %s)\n", what, url.href.c_str());
    std::abort();
}

bool same_url(const fw::Url& a, const fw::Url& b) {
    return a.scheme == b.scheme && a.username == b.username && a.password == b.password &&
           a.host == b.host && a.port == b.port && a.path == b.path && a.query == b.query &&
           a.fragment == b.fragment && a.href == b.href;
}

// What reaches the engine, the system browser or a log is plain ASCII: no control character,
// nothing that a consumer could read differently.
void check_text(const fw::Url& url) {
    for (char c : url.href) {
        auto u = static_cast<unsigned char>(c);
        if (u < 0x20 || u >= 0x7F) {
            fail("a control or non-ASCII byte in the serialised URL", url);
        }
    }
    if (url.href.compare(0, url.scheme.size() + 1, url.scheme + ":") != 0) {
        fail("the serialised URL does not start with its scheme", url);
    }
    for (char c : url.host) {
        if (c == ' ' || c == '/' || c == '?' || c == '#' || c == '@' || c == '\\') {
            fail("a delimiter in the host", url);
        }
    }
}

const fw::Url& reparsed(const fw::Url& url, std::optional<fw::Url>& again) {
    again = fw::parse_url(url.href);
    if (!again) {
        fail("the serialised URL does not parse", url);
    }
    if (!same_url(url, *again)) {
        fail("the serialised URL parses to another URL", url);
    }
    return *again;
}

void check_service_url(const fw::Url& url, const fw::Url& again) {
    const std::string origin(config::SERVICE_ORIGIN);
    bool admitted = config::is_service_url(url);
    bool service_origin = fw::url_origin(url) == origin && url.username.empty() && !url.password;
    if (admitted && !service_origin) {
        fail("is_service_url admits a URL of another origin", url);
    }
    // A blob: URL of the service's origin is the one other URL of that origin; it is refused.
    if (!admitted && service_origin && url.scheme == "https") {
        fail("is_service_url refuses an https URL of the service's origin", url);
    }
    if (!admitted) {
        return;
    }
    if (url.href.compare(0, origin.size() + 1, origin + "/") != 0) {
        fail("a service URL whose text does not lead to the service", url);
    }
    if (!config::is_service_url(again)) {
        fail("a service URL whose text is not a service URL", url);
    }
}

void check_openable_external(const fw::Url& url, const fw::Url& again) {
    if (!config::is_openable_external(url)) {
        return;
    }
    if (url.scheme != "http" && url.scheme != "https" && url.scheme != "mailto") {
        fail("is_openable_external admits another scheme", url);
    }
    if (!url.username.empty() || url.password) {
        fail("is_openable_external admits user information", url);
    }
    // The system browser gets the text: it must name the same origin and no user information.
    if (fw::url_origin(again) != fw::url_origin(url) || !again.username.empty() || again.password ||
        !config::is_openable_external(again)) {
        fail("the text handed to the system browser names another address", url);
    }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    std::string_view text(reinterpret_cast<const char*>(data), size);
    std::optional<fw::Url> url = fw::parse_url(text);
    if (!url) {
        return 0;
    }
    check_text(*url);
    std::optional<fw::Url> again;
    const fw::Url& same = reparsed(*url, again);
    check_service_url(*url, same);
    check_openable_external(*url, same);
    return 0;
}
