// URL parsing as the browser engine does it: the URL Standard's basic parser for absolute URLs
// (no base URL), its host parser with ICU's UTS 46 processing for domains, and its serialiser.
// Pure functions; any thread.
#include "framework/url.h"

#include <unicode/uidna.h>

#include <algorithm>
#include <array>
#include <cstdio>
#include <cstring>
#include <memory>
#include <vector>

#include "common/ascii.h"
#include "common/utf8.h"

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

// An exact, case-sensitive match; Parser::scheme lowers the scheme before asking, and a null
// answer marks the URL as not special.
const SchemeInfo* special_scheme(std::string_view scheme) {
    for (const SchemeInfo& info : SPECIAL_SCHEMES) {
        if (info.name == scheme) {
            return &info;
        }
    }
    return nullptr;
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

// Meaningful only for a character that passed is_ascii_hex or is_ascii_digit. OR-ing 0x20 folds
// upper-case letters onto lower-case: 'B' (0x42) becomes 'b' (0x62), giving 11.
int hex_value(char c) {
    if (is_ascii_digit(c)) {
        return c - '0';
    }
    return (c | 0x20) - 'a' + 10;
}

using common::ascii_lower;

// ---------------------------------------------------------------------------------------------
// Percent-encoding. Every set holds the C0 controls and every byte above "~"; working on the
// bytes of UTF-8 text therefore encodes each code point as its UTF-8 bytes.

enum class EncodeSet { C0Control, Fragment, Query, SpecialQuery, Path, Userinfo };

// Bytes below 0x20 and above 0x7E are encoded in each set before the set's own list is consulted;
// that covers DEL and every byte of a multi-byte UTF-8 sequence. The early return also keeps a
// zero byte from reaching strchr, which would match the list's terminator.
bool in_encode_set(unsigned char c, EncodeSet set) {
    if (c < 0x20 || c > 0x7E) {
        return true;
    }
    auto in = [c](const char* chars) { return std::strchr(chars, c) != nullptr; };
    switch (set) {
        case EncodeSet::C0Control:
            return false;
        case EncodeSet::Fragment:
            return in(" \"<>`");
        case EncodeSet::Query:
            return in(" \"#<>");
        case EncodeSet::SpecialQuery:
            return in(" \"#<>'");
        case EncodeSet::Path:
            return in(" \"#<>?^`{}");
        case EncodeSet::Userinfo:
            return in(" \"#<>?^`{}/:;=@[\\]|");
    }
    return true;
}

// Writes upper-case hex: a space in the Path set becomes "%20", and the UTF-8 bytes C3 A9 become
// "%C3%A9" in any set.
void append_encoded(std::string& out, unsigned char c, EncodeSet set) {
    static constexpr char HEX[] = "0123456789ABCDEF";
    if (!in_encode_set(c, set)) {
        out += static_cast<char>(c);
        return;
    }
    out += '%';
    out += HEX[c >> 4];
    out += HEX[c & 0x0F];
}

std::string encode(std::string_view text, EncodeSet set) {
    std::string out;
    out.reserve(text.size());
    for (char c : text) {
        append_encoded(out, static_cast<unsigned char>(c), set);
    }
    return out;
}

// A "%" without two hex digits after it stays as it is.
std::string percent_decode(std::string_view text) {
    // The test i + 2 < size makes sure both digits exist, so "%4" at the end and "%zz" pass
    // through unchanged, while "%41" becomes "A". The decoded byte can be any value, zero
    // included.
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

// ---------------------------------------------------------------------------------------------
// Input clean-up.

// The engine holds URLs as Unicode text: a malformed UTF-8 byte stands for U+FFFD.
std::string replace_malformed_utf8(std::string_view text) {
    // A byte that does not start a well-formed sequence is replaced and skipped on its own, so two
    // bad bytes give two U+FFFD of three bytes each. A good sequence is copied at the length
    // decode_utf8 reports.
    std::string out;
    out.reserve(text.size());
    size_t pos = 0;
    while (pos < text.size()) {
        size_t length = 0;
        if (!common::decode_utf8(text, pos, length)) {
            out += "\xEF\xBF\xBD";
            ++pos;
            continue;
        }
        out.append(text.substr(pos, length));
        pos += length;
    }
    return out;
}

// Leading and trailing C0 controls and spaces go, and every tab and line break inside.
std::string strip_input(std::string_view text) {
    // Trimming treats every byte up to 0x20 as blank, but inside the text only tab, LF and CR are
    // dropped: " a\tb c " becomes "ab c".
    size_t begin = 0;
    size_t end = text.size();
    while (begin < end && static_cast<unsigned char>(text[begin]) <= 0x20) {
        ++begin;
    }
    while (end > begin && static_cast<unsigned char>(text[end - 1]) <= 0x20) {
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

// ---------------------------------------------------------------------------------------------
// Hosts.

// The first longest run of two or more zero pieces becomes "::"; pieces in lower-case hex.
std::string serialize_ipv6(const std::array<uint16_t, 8>& pieces) {
    // best_len starts at 1, so a lone zero piece is never compressed, and the strict comparison
    // keeps the first of two equally long runs. For pieces 1,0,0,2,0,0,0,3 the run at index 4
    // wins, giving "[1:0:0:2::3]".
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
            // At index 0 both colons come from here; elsewhere the piece before has already
            // written one. Jumping to the run's last index lets the next piece follow directly,
            // and a run that reaches index 7 leaves "[1::]".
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

// The dotted IPv4 tail of an IPv6 address, written into two pieces.
bool parse_ipv6_ipv4_tail(std::string_view text, size_t& pointer, std::array<uint16_t, 8>& pieces,
                          int& piece_index) {
    int numbers_seen = 0;
    while (pointer < text.size()) {
        int value = -1;
        if (numbers_seen > 0) {
            if (text[pointer] != '.' || numbers_seen >= 4) {
                return false;
            }
            ++pointer;
        }
        if (pointer >= text.size() || !is_ascii_digit(text[pointer])) {
            return false;
        }
        while (pointer < text.size() && is_ascii_digit(text[pointer])) {
            int digit = text[pointer] - '0';
            if (value == -1) {
                value = digit;
            } else if (value == 0) {
                return false;
            } else {
                value = value * 10 + digit;
            }
            if (value > 255) {
                return false;
            }
            ++pointer;
        }
        pieces[piece_index] = static_cast<uint16_t>(pieces[piece_index] * 0x100 + value);
        ++numbers_seen;
        if (numbers_seen == 2 || numbers_seen == 4) {
            ++piece_index;
        }
    }
    return numbers_seen == 4;
}

// compress holds the piece index where "::" stood. It is bumped together with piece_index, so the
// gap already counts as one piece toward the limit of eight. A ':' met at the top of the loop is
// the second colon of a "::", because a single colon after a piece is consumed below.
std::optional<std::string> parse_ipv6(std::string_view text) {
    std::array<uint16_t, 8> pieces{};
    int piece_index = 0;
    int compress = -1;
    size_t pointer = 0;
    auto at = [&](size_t i) { return i < text.size() ? text[i] : '\0'; };
    if (at(0) == ':') {
        if (at(1) != ':') {
            return std::nullopt;
        }
        pointer = 2;
        compress = ++piece_index;
    }
    while (pointer < text.size()) {
        if (piece_index == 8) {
            return std::nullopt;
        }
        if (text[pointer] == ':') {
            if (compress != -1) {
                return std::nullopt;
            }
            ++pointer;
            compress = ++piece_index;
            continue;
        }
        unsigned value = 0;
        size_t length = 0;
        // At most four hex digits make a piece. A fifth leaves the pointer on a hex digit, which
        // is neither ':' nor '.', so the text is refused below.
        while (length < 4 && is_ascii_hex(at(pointer))) {
            value = value * 0x10 + hex_value(text[pointer]);
            ++pointer;
            ++length;
        }
        if (at(pointer) == '.') {
            if (length == 0 || piece_index > 6) {
                return std::nullopt;
            }
            // The digits just read as hex are read again in decimal as the dotted tail, which ends
            // the address.
            pointer -= length;
            if (!parse_ipv6_ipv4_tail(text, pointer, pieces, piece_index)) {
                return std::nullopt;
            }
            break;
        }
        if (at(pointer) == ':') {
            ++pointer;
            // A colon at the very end of the text, as in "1:2:", is refused.
            if (pointer >= text.size()) {
                return std::nullopt;
            }
        } else if (pointer < text.size()) {
            return std::nullopt;
        }
        pieces[piece_index++] = static_cast<uint16_t>(value);
    }
    // Moves the pieces written after the "::" to the end of the array. For "1::2", the pieces
    // 1,0,2 were written with compress 2 and piece_index 3, and one swap moves the 2 from slot 2
    // to slot 7, leaving zeros between. Without "::", exactly eight pieces are required.
    if (compress != -1) {
        int swaps = piece_index - compress;
        piece_index = 7;
        while (piece_index != 0 && swaps > 0) {
            std::swap(pieces[piece_index], pieces[compress + swaps - 1]);
            --piece_index;
            --swaps;
        }
    } else if (piece_index != 8) {
        return std::nullopt;
    }
    return serialize_ipv6(pieces);
}

// Returns at least one part, possibly empty: "" gives one empty part, and "a." gives "a" and "".
// The callers rely on back() being valid.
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

// One part of an IPv4 address in decimal, octal ("0" prefix) or hex ("0x" prefix); values past
// 2^32 are clamped, which is enough to reject them.
std::optional<uint64_t> parse_ipv4_number(std::string_view text) {
    // A lone "0" stays decimal because a prefix needs two characters, and "0x" alone leaves no
    // digits and yields 0. "010" is octal 8, while "08" fails because 8 is not an octal digit.
    // Clamping at 2^32 keeps the multiplication from overflowing while still exceeding every limit
    // that parse_ipv4 checks.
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

// A host whose last label is a number is an IPv4 address or nothing ("1.2.3", "0x7f.1").
bool ends_in_number(std::string_view host) {
    // One trailing dot is ignored, so "1.2.3." looks at "3". An all-digit label counts even when
    // its value is too large, so parse_ipv4 refuses that host rather than letting it pass as a
    // domain. "foo" fails parse_ipv4_number and stays a domain.
    std::vector<std::string_view> parts = split_dots(host);
    if (parts.back().empty()) {
        if (parts.size() == 1) {
            return false;
        }
        parts.pop_back();
    }
    std::string_view last = parts.back();
    if (!last.empty() && last.find_first_not_of("0123456789") == std::string_view::npos) {
        return true;
    }
    return parse_ipv4_number(last).has_value();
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

bool is_forbidden_host_char(char c) {
    return c == '\0' || std::strchr("\t\n\r #/:<>?@[\\]^|", c) != nullptr;
}

// Applied to the domain after UTS 46 processing, so a "%" or a control produced by
// percent-decoding refuses the host.
bool is_forbidden_domain_char(char c) {
    auto u = static_cast<unsigned char>(c);
    return is_forbidden_host_char(c) || u <= 0x1F || c == '%' || u == 0x7F;
}

struct IdnaDeleter {
    void operator()(UIDNA* idna) const { uidna_close(idna); }
};

// UTS 46 as the engine applies it: nontransitional (ß and the joiners stay), with the bidi and
// joiner checks, without the STD3 and DNS length rules (the forbidden characters are checked
// after mapping instead). One instance serves every thread: ICU's UTS 46 object is immutable.
const UIDNA* uts46() {
    // Built once, on first use. When ICU refuses to open it, the stored pointer is null and
    // domain_to_ascii refuses every domain.
    static const std::unique_ptr<UIDNA, IdnaDeleter> idna = [] {
        UErrorCode status = U_ZERO_ERROR;
        uint32_t options = UIDNA_CHECK_BIDI | UIDNA_CHECK_CONTEXTJ |
                           UIDNA_NONTRANSITIONAL_TO_ASCII | UIDNA_NONTRANSITIONAL_TO_UNICODE;
        UIDNA* made = uidna_openUTS46(options, &status);
        return std::unique_ptr<UIDNA, IdnaDeleter>(U_SUCCESS(status) ? made : nullptr);
    }();
    return idna.get();
}

// Errors of the checks that the URL Standard turns off (CheckHyphens, VerifyDnsLength).
constexpr uint32_t IGNORED_IDNA_ERRORS =
    UIDNA_ERROR_EMPTY_LABEL | UIDNA_ERROR_LABEL_TOO_LONG | UIDNA_ERROR_DOMAIN_NAME_TOO_LONG |
    UIDNA_ERROR_LEADING_HYPHEN | UIDNA_ERROR_TRAILING_HYPHEN | UIDNA_ERROR_HYPHEN_3_4;

// The size cap keeps domain.size() * 4 + 64 and the int32_t casts within range. When ICU reports
// the buffer as too small, the length it returns sizes a second attempt, and a second overflow
// refuses the domain. Only errors outside IGNORED_IDNA_ERRORS, or an empty result, refuse it
// otherwise.
std::optional<std::string> domain_to_ascii(const std::string& domain) {
    const UIDNA* idna = uts46();
    if (idna == nullptr || domain.size() > 0x7FFFFFF) {
        return std::nullopt;
    }
    std::string out(domain.size() * 4 + 64, '\0');
    for (int attempt = 0; attempt < 2; ++attempt) {
        UErrorCode status = U_ZERO_ERROR;
        UIDNAInfo info = UIDNA_INFO_INITIALIZER;
        int32_t length =
            uidna_nameToASCII_UTF8(idna, domain.data(), static_cast<int32_t>(domain.size()),
                                   out.data(), static_cast<int32_t>(out.size()), &info, &status);
        if (status == U_BUFFER_OVERFLOW_ERROR) {
            out.resize(static_cast<size_t>(length) + 1);
            continue;
        }
        if (U_FAILURE(status) || (info.errors & ~IGNORED_IDNA_ERRORS) != 0 || length <= 0) {
            return std::nullopt;
        }
        out.resize(static_cast<size_t>(length));
        return out;
    }
    return std::nullopt;
}

// A special URL's host: IPv6 literal, domain brought to ASCII, or IPv4 address.
std::optional<std::string> parse_special_host(std::string_view input) {
    if (input.empty()) {
        return std::nullopt;
    }
    // Percent-decoding comes before UTS 46, so "ex%41mple.com" becomes "exAmple.com" and then the
    // mapped "example.com". The number test runs on that result, so "example.1" must parse as IPv4
    // or the URL is refused.
    std::optional<std::string> ascii = domain_to_ascii(percent_decode(input));
    if (!ascii) {
        return std::nullopt;
    }
    for (char c : *ascii) {
        if (is_forbidden_domain_char(c)) {
            return std::nullopt;
        }
    }
    if (ends_in_number(*ascii)) {
        return parse_ipv4(*ascii);
    }
    return ascii;
}

// Another scheme's host is opaque: kept as written with controls and non-ASCII encoded, but a
// character that cannot stand in a host rejects the URL.
std::optional<std::string> parse_opaque_host(std::string_view input) {
    // The forbidden test runs on the raw input, so a space or "@" refuses the host, while "%" is
    // kept and not decoded. Afterwards only controls and bytes above "~" are encoded, so "ü"
    // becomes "%C3%BC".
    for (char c : input) {
        if (is_forbidden_host_char(c)) {
            return std::nullopt;
        }
    }
    return encode(input, EncodeSet::C0Control);
}

// Only a leading "[" selects the IPv6 parser, and the brackets come back from serialize_ipv6. A
// "[" anywhere else reaches the other parsers, where it is a forbidden character.
std::optional<std::string> parse_host(std::string_view input, bool special) {
    if (!input.empty() && input[0] == '[') {
        if (input.back() != ']' || input.size() < 2) {
            return std::nullopt;
        }
        return parse_ipv6(input.substr(1, input.size() - 2));
    }
    return special ? parse_special_host(input) : parse_opaque_host(input);
}

// ---------------------------------------------------------------------------------------------
// The parser's state machine.

bool is_windows_drive_letter(std::string_view text) {
    // Accepts "C:" and "C|"; Parser::path rewrites the bar to a colon when the letter is the first
    // segment of a file URL.
    return text.size() == 2 && is_ascii_alpha(text[0]) && (text[1] == ':' || text[1] == '|');
}

bool is_normalized_windows_drive_letter(std::string_view text) {
    return is_windows_drive_letter(text) && text[1] == ':';
}

// Parser::path has already percent-encoded the segment but leaves "%" alone, so a typed "%2E"
// arrives as written and is matched without regard to case.
bool is_single_dot(std::string_view segment) {
    return segment == "." || ascii_lower(segment) == "%2e";
}

bool is_double_dot(std::string_view segment) {
    std::string lower = ascii_lower(segment);
    return lower == ".." || lower == ".%2e" || lower == "%2e." || lower == "%2e%2e";
}

enum class State {
    SchemeStart,
    Scheme,
    SpecialAuthoritySlashes,
    SpecialAuthorityIgnoreSlashes,
    PathOrAuthority,
    Authority,
    Host,
    Port,
    File,
    FileSlash,
    FileHost,
    PathStart,
    Path,
    OpaquePath,
    Query,
    Fragment,
};

// Stands for the position past the input. run widens each byte through unsigned char, so no byte
// reads as END.
constexpr int END = -1;

class Parser {
  public:
    explicit Parser(std::string input) : input_(std::move(input)) {}

    std::optional<Url> run();

  private:
    // Each step answers false when the URL is invalid.
    bool step(int c);
    bool scheme_start(int c);
    bool scheme(int c);
    bool authority(int c);
    bool host(int c);
    bool port(int c);
    bool file_host(int c);
    bool path_start(int c);
    bool path(int c);
    bool opaque_path(int c);
    bool query(int c);

    bool is_special() const { return special_ != nullptr; }
    // The end of the authority, the path, or a path segment.
    bool ends_part(int c) const {
        return c == END || c == '/' || c == '?' || c == '#' || (is_special() && c == '\\');
    }
    // The text after the current character; empty when the pointer is on the last character or
    // past it.
    std::string_view remaining() const {
        size_t next = static_cast<size_t>(pointer_ + 1);
        return next < input_.size() ? std::string_view(input_).substr(next) : std::string_view();
    }
    void shorten_path();
    std::string serialize() const;

    std::string input_;
    // Signed because steps move back with --pointer_, so that the increment in run hands the same
    // character, or END, to the next state.
    long pointer_ = 0;
    State state_ = State::SchemeStart;
    // One accumulator shared by the states, holding scheme, authority, host, file host, path
    // segment and query text in turn. Each state clears it when it hands its text on.
    std::string buffer_;
    // at_sign_seen_ marks that an "@" was already read. password_token_seen_ marks that the first
    // ":" of the userinfo switched output from username_ to password_.
    bool at_sign_seen_ = false;
    // Set between "[" and "]", so the colons of an IPv6 literal are not taken as the port
    // separator.
    bool inside_brackets_ = false;
    bool password_token_seen_ = false;
    long port_value_ = 0;
    bool port_has_digits_ = false;

    std::string scheme_;
    const SchemeInfo* special_ = nullptr;
    std::string username_;
    std::string password_;
    // Unset when the URL has no authority, while an engaged empty string still writes "//".
    // Together with the other optional fields, it decides which parts serialize writes.
    std::optional<std::string> host_;
    std::optional<uint16_t> port_;
    std::vector<std::string> path_;
    std::optional<std::string> opaque_path_;
    std::optional<std::string> query_;
    std::optional<std::string> fragment_;
};

std::optional<Url> Parser::run() {
    for (;;) {
        int c = pointer_ < static_cast<long>(input_.size())
                    ? static_cast<unsigned char>(input_[static_cast<size_t>(pointer_)])
                    : END;
        if (!step(c)) {
            return std::nullopt;
        }
        if (pointer_ >= static_cast<long>(input_.size())) {
            break;
        }
        ++pointer_;
    }
    Url url;
    url.scheme = scheme_;
    url.username = username_;
    if (!password_.empty()) {
        url.password = password_;
    }
    url.host = host_.value_or("");
    url.port = port_;
    if (opaque_path_) {
        url.path = *opaque_path_;
    } else {
        // url.path joins the segments with "/" and lacks the "/." that serialize may put in front
        // of them.
        for (const std::string& segment : path_) {
            url.path += '/';
            url.path += segment;
        }
    }
    url.query = query_;
    url.fragment = fragment_;
    url.href = serialize();
    return url;
}

bool Parser::step(int c) {
    switch (state_) {
        case State::SchemeStart:
            return scheme_start(c);
        case State::Scheme:
            return scheme(c);
        case State::SpecialAuthoritySlashes:
            state_ = State::SpecialAuthorityIgnoreSlashes;
            // Two slashes are both consumed by skipping the second; otherwise the character is
            // handed back so that the next state reads it.
            if (c == '/' && !remaining().empty() && remaining()[0] == '/') {
                ++pointer_;
            } else {
                --pointer_;
            }
            return true;
        case State::SpecialAuthorityIgnoreSlashes:
            if (c != '/' && c != '\\') {
                state_ = State::Authority;
                --pointer_;
            }
            return true;
        case State::PathOrAuthority:
            // Parser::scheme already skipped the first slash, so a second one here means "//" and
            // an authority follows.
            if (c == '/') {
                state_ = State::Authority;
            } else {
                state_ = State::Path;
                --pointer_;
            }
            return true;
        case State::Authority:
            return authority(c);
        case State::Host:
            return host(c);
        case State::Port:
            return port(c);
        case State::File:
            host_ = "";
            if (c == '/' || c == '\\') {
                state_ = State::FileSlash;
            } else {
                state_ = State::Path;
                --pointer_;
            }
            return true;
        case State::FileSlash:
            if (c == '/' || c == '\\') {
                state_ = State::FileHost;
            } else {
                state_ = State::Path;
                --pointer_;
            }
            return true;
        case State::FileHost:
            return file_host(c);
        case State::PathStart:
            return path_start(c);
        case State::Path:
            return path(c);
        case State::OpaquePath:
            return opaque_path(c);
        case State::Query:
            return query(c);
        case State::Fragment:
            // fragment_ was engaged on entry, and END adds nothing, so a lone "#" leaves an empty
            // fragment.
            if (c != END) {
                append_encoded(*fragment_, static_cast<unsigned char>(c), EncodeSet::Fragment);
            }
            return true;
    }
    return false;
}

bool Parser::scheme_start(int c) {
    if (c == END || !is_ascii_alpha(static_cast<char>(c))) {
        return false;  // a relative reference, and there is no base URL
    }
    buffer_ += ascii_lower(static_cast<char>(c));
    state_ = State::Scheme;
    return true;
}

// Without a ":", the scheme is refused at END. After the colon there are four routes: file, the
// other special schemes, non-special schemes followed by "/", and the rest, such as "mailto:a@b".
// On the "/" route the slash is consumed here.
bool Parser::scheme(int c) {
    if (c != END && (is_ascii_alpha(static_cast<char>(c)) || is_ascii_digit(static_cast<char>(c)) ||
                     c == '+' || c == '-' || c == '.')) {
        buffer_ += ascii_lower(static_cast<char>(c));
        return true;
    }
    if (c != ':') {
        return false;
    }
    scheme_ = std::move(buffer_);
    buffer_.clear();
    special_ = special_scheme(scheme_);
    if (scheme_ == "file") {
        state_ = State::File;
    } else if (is_special()) {
        state_ = State::SpecialAuthoritySlashes;
    } else if (!remaining().empty() && remaining()[0] == '/') {
        state_ = State::PathOrAuthority;
        ++pointer_;
    } else {
        opaque_path_ = "";
        state_ = State::OpaquePath;
    }
    return true;
}

bool Parser::authority(int c) {
    if (c == '@') {
        if (at_sign_seen_) {
            buffer_.insert(0, "%40");
        }
        at_sign_seen_ = true;
        for (char b : buffer_) {
            if (b == ':' && !password_token_seen_) {
                password_token_seen_ = true;
                continue;
            }
            std::string& part = password_token_seen_ ? password_ : username_;
            append_encoded(part, static_cast<unsigned char>(b), EncodeSet::Userinfo);
        }
        buffer_.clear();
        return true;
    }
    if (ends_part(c)) {
        if (at_sign_seen_ && buffer_.empty()) {
            return false;
        }
        pointer_ -= static_cast<long>(buffer_.size()) + 1;
        buffer_.clear();
        state_ = State::Host;
        return true;
    }
    buffer_ += static_cast<char>(c);
    return true;
}

bool Parser::host(int c) {
    // The port's first character comes next, so the pointer is not moved back. An empty host
    // before ":" is refused for every scheme.
    if (c == ':' && !inside_brackets_) {
        if (buffer_.empty()) {
            return false;
        }
        host_ = parse_host(buffer_, is_special());
        buffer_.clear();
        state_ = State::Port;
        return host_.has_value();
    }
    if (ends_part(c)) {
        --pointer_;
        if (is_special() && buffer_.empty()) {
            return false;
        }
        host_ = parse_host(buffer_, is_special());
        buffer_.clear();
        state_ = State::PathStart;
        return host_.has_value();
    }
    if (c == '[') {
        inside_brackets_ = true;
    } else if (c == ']') {
        inside_brackets_ = false;
    }
    buffer_ += static_cast<char>(c);
    return true;
}

bool Parser::port(int c) {
    if (c != END && is_ascii_digit(static_cast<char>(c))) {
        // Past 65535 the value only needs to stay too large.
        port_value_ = std::min(port_value_ * 10 + (c - '0'), 65536L);
        port_has_digits_ = true;
        return true;
    }
    if (!ends_part(c)) {
        return false;
    }
    if (port_has_digits_) {
        if (port_value_ > 65535) {
            return false;
        }
        if (!(special_ && port_value_ == special_->default_port)) {
            port_ = static_cast<uint16_t>(port_value_);
        }
    }
    state_ = State::PathStart;
    --pointer_;
    return true;
}

bool Parser::file_host(int c) {
    if (c != END && c != '/' && c != '\\' && c != '?' && c != '#') {
        buffer_ += static_cast<char>(c);
        return true;
    }
    --pointer_;
    if (is_windows_drive_letter(buffer_)) {
        // "file://C:/x": the drive letter is the path's first segment; the buffer carries it.
        state_ = State::Path;
        return true;
    }
    if (buffer_.empty()) {
        host_ = "";
        state_ = State::PathStart;
        return true;
    }
    std::optional<std::string> parsed = parse_host(buffer_, true);
    if (!parsed) {
        return false;
    }
    host_ = *parsed == "localhost" ? "" : *parsed;
    buffer_.clear();
    state_ = State::PathStart;
    return true;
}

bool Parser::path_start(int c) {
    if (is_special()) {
        state_ = State::Path;
        if (c != '/' && c != '\\') {
            --pointer_;
        }
    } else if (c == '?') {
        query_ = "";
        state_ = State::Query;
    } else if (c == '#') {
        fragment_ = "";
        state_ = State::Fragment;
    } else if (c != END) {
        state_ = State::Path;
        if (c != '/') {
            --pointer_;
        }
    }
    return true;
}

void Parser::shorten_path() {
    if (scheme_ == "file" && path_.size() == 1 && is_normalized_windows_drive_letter(path_[0])) {
        return;
    }
    if (!path_.empty()) {
        path_.pop_back();
    }
}

bool Parser::path(int c) {
    if (!ends_part(c)) {
        append_encoded(buffer_, static_cast<unsigned char>(c), EncodeSet::Path);
        return true;
    }
    bool slash = c == '/' || (is_special() && c == '\\');
    if (is_double_dot(buffer_)) {
        shorten_path();
        if (!slash) {
            path_.emplace_back();
        }
    } else if (is_single_dot(buffer_)) {
        if (!slash) {
            path_.emplace_back();
        }
    } else {
        if (scheme_ == "file" && path_.empty() && is_windows_drive_letter(buffer_)) {
            buffer_[1] = ':';
        }
        path_.push_back(buffer_);
    }
    buffer_.clear();
    if (c == '?') {
        query_ = "";
        state_ = State::Query;
    } else if (c == '#') {
        fragment_ = "";
        state_ = State::Fragment;
    }
    return true;
}

bool Parser::opaque_path(int c) {
    if (c == '?') {
        query_ = "";
        state_ = State::Query;
    } else if (c == '#') {
        fragment_ = "";
        state_ = State::Fragment;
    } else if (c == ' ') {
        // A space before the query or fragment is encoded, so that it survives serialisation.
        std::string_view rest = remaining();
        bool before_query = !rest.empty() && (rest[0] == '?' || rest[0] == '#');
        *opaque_path_ += before_query ? "%20" : " ";
    } else if (c != END) {
        append_encoded(*opaque_path_, static_cast<unsigned char>(c), EncodeSet::C0Control);
    }
    return true;
}

bool Parser::query(int c) {
    if (c != END && c != '#') {
        buffer_ += static_cast<char>(c);
        return true;
    }
    *query_ += encode(buffer_, is_special() ? EncodeSet::SpecialQuery : EncodeSet::Query);
    buffer_.clear();
    if (c == '#') {
        fragment_ = "";
        state_ = State::Fragment;
    }
    return true;
}

std::string Parser::serialize() const {
    std::string out = scheme_ + ":";
    // The "//" and the authority are written only when host_ is engaged. A password with no
    // username still writes ":pw@".
    if (host_) {
        out += "//";
        if (!username_.empty() || !password_.empty()) {
            out += username_;
            if (!password_.empty()) {
                out += ":" + password_;
            }
            out += "@";
        }
        out += *host_;
        if (port_) {
            out += ":" + std::to_string(*port_);
        }
    }
    if (opaque_path_) {
        out += *opaque_path_;
    } else {
        // "/." keeps a path that starts with "//" from reading as an authority.
        if (!host_ && path_.size() > 1 && path_[0].empty()) {
            out += "/.";
        }
        for (const std::string& segment : path_) {
            out += '/';
            out += segment;
        }
    }
    if (query_) {
        out += "?" + *query_;
    }
    if (fragment_) {
        out += "#" + *fragment_;
    }
    return out;
}

}  // namespace

std::optional<Url> parse_url(std::string_view text) {
    // Malformed UTF-8 is replaced before trimming. There is no base URL, so a relative reference
    // such as "/a" yields nullopt.
    return Parser(strip_input(replace_malformed_utf8(text))).run();
}

std::string url_origin(const Url& url) {
    if (url.scheme == "blob") {
        // A blob: URL belongs to the origin of the page that made it, written as its path.
        std::optional<Url> inner = parse_url(url.path);
        bool web = inner && (inner->scheme == "http" || inner->scheme == "https");
        return web ? url_origin(*inner) : "null";
    }
    // Hostless URLs and file URLs get "null". A port appears only when it differs from the
    // scheme's default, because the parser has already dropped the default.
    if (url.host.empty() || url.scheme == "file") {
        return "null";
    }
    std::string origin = url.scheme + "://" + url.host;
    if (url.port) {
        origin += ":" + std::to_string(*url.port);
    }
    return origin;
}

}  // namespace fw
