// URL parsing that agrees with the browser engine on what decides where a URL leads.
//
// GUri splits RFC 3986 URIs; the engine follows the URL Standard. The two disagree on inputs an
// attacker can write (backslashes, runs of slashes, several "@", white space, numeric IPv4
// forms), so the text is first brought into a form on which both agree, GUri splits it, and the
// host is then processed as the URL Standard's host parser does.
#include "framework/url.h"

#include <arpa/inet.h>
#include <gio/gio.h>

#include <array>
#include <cstdio>
#include <cstring>
#include <memory>
#include <vector>

namespace fw {
namespace {

struct SchemeInfo {
    std::string_view name;
    int default_port;  // -1 when the scheme has none
};

constexpr std::array<SchemeInfo, 6> SPECIAL_SCHEMES = {{
    {"ftp", 21},
    {"file", -1},
    {"http", 80},
    {"https", 443},
    {"ws", 80},
    {"wss", 443},
}};

const SchemeInfo* special_scheme(std::string_view scheme) {
    for (const SchemeInfo& info : SPECIAL_SCHEMES) {
        if (info.name == scheme) {
            return &info;
        }
    }
    return nullptr;
}

struct GFreeDeleter {
    void operator()(char* p) const { g_free(p); }
};
using GCharPtr = std::unique_ptr<char, GFreeDeleter>;

bool is_c0_or_space(unsigned char c) {
    return c <= 0x20;
}

bool is_ascii_alpha(char c) {
    return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z');
}

bool is_ascii_digit(char c) {
    return c >= '0' && c <= '9';
}

bool is_ascii_hex(char c) {
    return is_ascii_digit(c) || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F');
}

int hex_value(char c) {
    if (is_ascii_digit(c)) {
        return c - '0';
    }
    return (c | 0x20) - 'a' + 10;
}

std::string ascii_lower(std::string_view text) {
    std::string out(text);
    for (char& c : out) {
        if (c >= 'A' && c <= 'Z') {
            c = static_cast<char>(c - 'A' + 'a');
        }
    }
    return out;
}

void append_percent_encoded(std::string& out, unsigned char c) {
    static constexpr char HEX[] = "0123456789ABCDEF";
    out += '%';
    out += HEX[c >> 4];
    out += HEX[c & 0x0F];
}

// Leading and trailing C0 controls and spaces go, and every tab and line break inside.
std::string strip_input(std::string_view text) {
    size_t begin = 0;
    size_t end = text.size();
    while (begin < end && is_c0_or_space(static_cast<unsigned char>(text[begin]))) {
        ++begin;
    }
    while (end > begin && is_c0_or_space(static_cast<unsigned char>(text[end - 1]))) {
        --end;
    }
    std::string out;
    out.reserve(end - begin);
    for (size_t i = begin; i < end; ++i) {
        char c = text[i];
        if (c != '\t' && c != '\n' && c != '\r') {
            out += c;
        }
    }
    return out;
}

// Length of the scheme before its ":", or none when the text does not start with a scheme.
std::optional<size_t> scheme_length(std::string_view text) {
    if (text.empty() || !is_ascii_alpha(text[0])) {
        return std::nullopt;
    }
    for (size_t i = 1; i < text.size(); ++i) {
        char c = text[i];
        if (c == ':') {
            return i;
        }
        if (!is_ascii_alpha(c) && !is_ascii_digit(c) && c != '+' && c != '-' && c != '.') {
            return std::nullopt;
        }
    }
    return std::nullopt;
}

// In special URLs a backslash is a path separator everywhere before the query or fragment.
void backslashes_to_slashes(std::string& rest) {
    for (char& c : rest) {
        if (c == '?' || c == '#') {
            return;
        }
        if (c == '\\') {
            c = '/';
        }
    }
}

// The part after "scheme:" of a special URL, rewritten to start with "//" + authority as the
// URL Standard reads it: any number of slashes (or none) may precede the host.
std::string special_rest(std::string_view scheme, std::string rest) {
    backslashes_to_slashes(rest);
    if (scheme == "file") {
        if (rest.rfind("//", 0) == 0) {
            return rest;
        }
        return rest.empty() || rest[0] != '/' ? "///" + rest : "//" + rest;
    }
    size_t slashes = rest.find_first_not_of('/');
    if (slashes == std::string::npos) {
        slashes = rest.size();
    }
    return "//" + rest.substr(slashes);
}

size_t authority_end(std::string_view rest) {
    size_t end = rest.find_first_of("/?#", 2);
    return end == std::string_view::npos ? rest.size() : end;
}

// A host may hold no control character, space or DEL in any spelling the engine accepts.
bool host_has_raw_control(std::string_view authority) {
    size_t at = authority.rfind('@');
    std::string_view host = at == std::string_view::npos ? authority : authority.substr(at + 1);
    for (char c : host) {
        auto u = static_cast<unsigned char>(c);
        if (u <= 0x20 || u == 0x7F) {
            return true;
        }
    }
    return false;
}

// GUri sees only printable ASCII: control characters, spaces, DEL and non-ASCII bytes are
// percent-encoded as the engine encodes them, so GUri's relaxed mode cannot drop or rewrite
// them. A ";" in the authority is encoded too, since relaxed GUri would end the host there.
std::string encode_for_guri(std::string_view rest, size_t authority_len) {
    std::string out;
    out.reserve(rest.size() + 16);
    for (size_t i = 0; i < rest.size(); ++i) {
        auto c = static_cast<unsigned char>(rest[i]);
        bool in_authority = i < authority_len;
        if (c <= 0x20 || c >= 0x7F || (in_authority && c == ';')) {
            append_percent_encoded(out, c);
        } else {
            out += static_cast<char>(c);
        }
    }
    return out;
}

// The URL Standard's userinfo percent-encode set, for the characters that reach us unencoded.
std::string encode_userinfo(std::string_view text) {
    static constexpr std::string_view SET = " \"#<>?`{}/:;=@[\\]^|";
    std::string out;
    for (char c : text) {
        auto u = static_cast<unsigned char>(c);
        if (u <= 0x20 || u >= 0x7F || SET.find(c) != std::string_view::npos) {
            append_percent_encoded(out, u);
        } else {
            out += c;
        }
    }
    return out;
}

// Percent-decoding as the URL Standard does it: a "%" without two hex digits stays as it is.
std::string percent_decode(std::string_view text) {
    std::string out;
    out.reserve(text.size());
    for (size_t i = 0; i < text.size(); ++i) {
        if (text[i] == '%' && i + 2 < text.size() && is_ascii_hex(text[i + 1]) &&
            is_ascii_hex(text[i + 2])) {
            out += static_cast<char>(hex_value(text[i + 1]) * 16 + hex_value(text[i + 2]));
            i += 2;
        } else {
            out += text[i];
        }
    }
    return out;
}

// Formatted as the URL Standard serialises IPv6: the first longest run of two or more zero
// pieces becomes "::", pieces in lower-case hex without leading zeros.
std::string serialize_ipv6(const unsigned char bytes[16]) {
    std::array<unsigned, 8> pieces{};
    for (size_t i = 0; i < 8; ++i) {
        pieces[i] = (bytes[2 * i] << 8) | bytes[2 * i + 1];
    }
    int best_start = -1;
    int best_len = 1;
    for (int i = 0; i < 8;) {
        int len = 0;
        while (i + len < 8 && pieces[i + len] == 0) {
            ++len;
        }
        if (len > best_len) {
            best_start = i;
            best_len = len;
        }
        i += len > 0 ? len : 1;
    }
    std::string out = "[";
    for (int i = 0; i < 8; ++i) {
        if (i == best_start) {
            out += i == 0 ? "::" : ":";
            i += best_len - 1;
            continue;
        }
        char buf[8];
        std::snprintf(buf, sizeof buf, "%x", pieces[i]);
        out += buf;
        if (i < 7) {
            out += ':';
        }
    }
    return out + "]";
}

std::optional<std::string> parse_ipv6(const std::string& text) {
    unsigned char bytes[16];
    if (inet_pton(AF_INET6, text.c_str(), bytes) != 1) {
        return std::nullopt;
    }
    return serialize_ipv6(bytes);
}

std::vector<std::string_view> split_dots(std::string_view text) {
    std::vector<std::string_view> parts;
    size_t start = 0;
    while (true) {
        size_t dot = text.find('.', start);
        if (dot == std::string_view::npos) {
            parts.push_back(text.substr(start));
            return parts;
        }
        parts.push_back(text.substr(start, dot - start));
        start = dot + 1;
    }
}

bool all_of(std::string_view text, bool (*pred)(char)) {
    for (char c : text) {
        if (!pred(c)) {
            return false;
        }
    }
    return true;
}

// A host whose last label is a number is an IPv4 address or nothing ("1.2.3", "0x7f.1").
bool ends_in_number(std::string_view host) {
    std::vector<std::string_view> parts = split_dots(host);
    if (parts.back().empty()) {
        if (parts.size() == 1) {
            return false;
        }
        parts.pop_back();
    }
    std::string_view last = parts.back();
    if (!last.empty() && all_of(last, is_ascii_digit)) {
        return true;
    }
    return last.size() >= 2 && last[0] == '0' && (last[1] == 'x' || last[1] == 'X') &&
           all_of(last.substr(2), is_ascii_hex);
}

// One part of an IPv4 address in decimal, octal ("0" prefix) or hex ("0x" prefix); values past
// 2^32 are clamped, which is enough to reject them.
std::optional<uint64_t> parse_ipv4_number(std::string_view text) {
    if (text.empty()) {
        return std::nullopt;
    }
    int radix = 10;
    if (text.size() >= 2 && text[0] == '0' && (text[1] == 'x' || text[1] == 'X')) {
        radix = 16;
        text.remove_prefix(2);
    } else if (text.size() >= 2 && text[0] == '0') {
        radix = 8;
        text.remove_prefix(1);
    }
    uint64_t value = 0;
    for (char c : text) {
        bool valid = radix == 16 ? is_ascii_hex(c) : (c >= '0' && c < '0' + radix);
        if (!valid) {
            return std::nullopt;
        }
        value = value * radix + hex_value(c);
        if (value > 0xFFFFFFFFull) {
            value = 0x100000000ull;
        }
    }
    return value;
}

std::optional<std::string> parse_ipv4(std::string_view host) {
    std::vector<std::string_view> parts = split_dots(host);
    if (parts.back().empty() && parts.size() > 1) {
        parts.pop_back();
    }
    if (parts.size() > 4) {
        return std::nullopt;
    }
    std::vector<uint64_t> numbers;
    for (std::string_view part : parts) {
        std::optional<uint64_t> n = parse_ipv4_number(part);
        if (!n) {
            return std::nullopt;
        }
        numbers.push_back(*n);
    }
    for (size_t i = 0; i + 1 < numbers.size(); ++i) {
        if (numbers[i] > 255) {
            return std::nullopt;
        }
    }
    uint64_t address = numbers.back();
    if (address >= (1ull << (8 * (5 - numbers.size())))) {
        return std::nullopt;
    }
    for (size_t i = 0; i + 1 < numbers.size(); ++i) {
        address += numbers[i] << (8 * (3 - i));
    }
    return std::to_string((address >> 24) & 0xFF) + "." + std::to_string((address >> 16) & 0xFF) +
           "." + std::to_string((address >> 8) & 0xFF) + "." + std::to_string(address & 0xFF);
}

bool is_forbidden_domain_char(char c) {
    auto u = static_cast<unsigned char>(c);
    return u <= 0x20 || u >= 0x7F || std::strchr("#%/:<>?@[\\]^|", c) != nullptr;
}

// The host of a special URL: IPv6 literal, IPv4 address or domain brought to ASCII.
std::optional<std::string> parse_special_host(const std::string& raw, bool is_file) {
    if (raw.find(':') != std::string::npos) {
        // GUri leaves ":" in the host only inside brackets.
        return parse_ipv6(raw);
    }
    std::string decoded = percent_decode(raw);
    if (!g_utf8_validate(decoded.data(), static_cast<gssize>(decoded.size()), nullptr)) {
        return std::nullopt;
    }
    GCharPtr ascii(g_hostname_to_ascii(decoded.c_str()));
    if (!ascii) {
        return std::nullopt;
    }
    std::string host = ascii_lower(ascii.get());
    if (host.empty()) {
        return is_file ? std::optional<std::string>("") : std::nullopt;
    }
    for (char c : host) {
        if (is_forbidden_domain_char(c)) {
            return std::nullopt;
        }
    }
    if (ends_in_number(host)) {
        return parse_ipv4(host);
    }
    if (is_file && host == "localhost") {
        return std::string();
    }
    return host;
}

// The host of another scheme is opaque: kept as written, but a character that cannot stand in
// a host rejects the URL.
std::optional<std::string> parse_opaque_host(const std::string& raw) {
    if (raw.find(':') != std::string::npos) {
        return parse_ipv6(raw);
    }
    for (char c : raw) {
        if (std::strchr("#/<>?@[\\]^|", c) != nullptr) {
            return std::nullopt;
        }
    }
    return raw;
}

bool is_single_dot(std::string_view segment) {
    return segment == "." || ascii_lower(segment) == "%2e";
}

bool is_double_dot(std::string_view segment) {
    std::string lower = ascii_lower(segment);
    return lower == ".." || lower == ".%2e" || lower == "%2e." || lower == "%2e%2e";
}

// "." and ".." segments are resolved as the engine resolves them.
std::string remove_dot_segments(std::string_view path) {
    std::vector<std::string_view> out;
    size_t start = 1;
    while (true) {
        size_t slash = path.find('/', start);
        bool last = slash == std::string_view::npos;
        std::string_view segment =
            path.substr(start, last ? std::string_view::npos : slash - start);
        if (is_double_dot(segment)) {
            if (!out.empty()) {
                out.pop_back();
            }
            if (last) {
                out.push_back("");
            }
        } else if (is_single_dot(segment)) {
            if (last) {
                out.push_back("");
            }
        } else {
            out.push_back(segment);
        }
        if (last) {
            break;
        }
        start = slash + 1;
    }
    std::string result;
    for (std::string_view segment : out) {
        result += '/';
        result += segment;
    }
    return result.empty() ? "/" : result;
}

std::string serialize(const Url& url, bool has_authority) {
    std::string out = url.scheme + ":";
    if (has_authority) {
        out += "//";
        if (!url.username.empty() || url.password) {
            out += url.username;
            if (url.password) {
                out += ":" + *url.password;
            }
            out += "@";
        }
        out += url.host;
        if (url.port) {
            out += ":" + std::to_string(*url.port);
        }
    } else if (url.path.rfind("//", 0) == 0) {
        out += "/.";
    }
    out += url.path;
    if (url.query) {
        out += "?" + *url.query;
    }
    if (url.fragment) {
        out += "#" + *url.fragment;
    }
    return out;
}

struct SplitParts {
    GCharPtr user, password, host, path, query, fragment;
    int port = -1;
};

bool guri_split(const std::string& text, SplitParts& parts) {
    // Relaxed: several "@" in the authority leave the last one as the separator, and a "%"
    // without hex digits passes, as in the engine.
    GUriFlags flags = static_cast<GUriFlags>(G_URI_FLAGS_PARSE_RELAXED | G_URI_FLAGS_ENCODED |
                                             G_URI_FLAGS_HAS_PASSWORD | G_URI_FLAGS_NON_DNS);
    char *user = nullptr, *password = nullptr, *host = nullptr, *path = nullptr;
    char *query = nullptr, *fragment = nullptr;
    gboolean ok = g_uri_split_with_user(text.c_str(), flags, nullptr, &user, &password, nullptr,
                                        &host, &parts.port, &path, &query, &fragment, nullptr);
    parts.user.reset(user);
    parts.password.reset(password);
    parts.host.reset(host);
    parts.path.reset(path);
    parts.query.reset(query);
    parts.fragment.reset(fragment);
    return ok;
}

bool fill_authority(Url& url, const SplitParts& parts, const SchemeInfo* special) {
    bool is_file = special && special->name == "file";
    if (is_file && (parts.user || parts.port >= 0)) {
        return false;
    }
    std::optional<std::string> host = special ? parse_special_host(parts.host.get(), is_file)
                                              : parse_opaque_host(parts.host.get());
    if (!host) {
        return false;
    }
    url.host = std::move(*host);
    if (parts.user) {
        url.username = encode_userinfo(parts.user.get());
    }
    if (parts.password && *parts.password.get() != '\0') {
        url.password = encode_userinfo(parts.password.get());
    }
    if (url.host.empty() && (!url.username.empty() || url.password || parts.port >= 0)) {
        return false;
    }
    if (parts.port >= 0 && !(special && parts.port == special->default_port)) {
        url.port = static_cast<uint16_t>(parts.port);
    }
    return true;
}

}  // namespace

std::optional<Url> parse_url(std::string_view text) {
    std::string input = strip_input(text);
    std::optional<size_t> colon = scheme_length(input);
    if (!colon) {
        return std::nullopt;
    }
    Url url;
    url.scheme = ascii_lower(std::string_view(input).substr(0, *colon));
    const SchemeInfo* special = special_scheme(url.scheme);
    std::string rest = input.substr(*colon + 1);
    if (special) {
        rest = special_rest(url.scheme, std::move(rest));
    }
    bool has_authority = rest.rfind("//", 0) == 0;
    size_t authority_len = has_authority ? authority_end(rest) : 0;
    if (has_authority &&
        host_has_raw_control(std::string_view(rest).substr(2, authority_len - 2))) {
        return std::nullopt;
    }
    SplitParts parts;
    if (!guri_split(url.scheme + ":" + encode_for_guri(rest, authority_len), parts)) {
        return std::nullopt;
    }
    if (has_authority && !parts.host) {
        return std::nullopt;
    }
    if (has_authority && !fill_authority(url, parts, special)) {
        return std::nullopt;
    }
    url.path = parts.path ? parts.path.get() : "";
    if (!url.path.empty() && url.path[0] == '/') {
        url.path = remove_dot_segments(url.path);
    } else if (special) {
        url.path = "/";
    }
    if (parts.query) {
        url.query = parts.query.get();
    }
    if (parts.fragment) {
        url.fragment = parts.fragment.get();
    }
    url.href = serialize(url, has_authority);
    return url;
}

std::string url_origin(const Url& url) {
    if (url.host.empty()) {
        return "null";
    }
    std::string origin = url.scheme + "://" + url.host;
    if (url.port) {
        origin += ":" + std::to_string(*url.port);
    }
    return origin;
}

}  // namespace fw
