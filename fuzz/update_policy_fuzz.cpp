// Fuzzes the download-page scan against a plain model of the same rules: a loop over "<" that
// decodes UTF-8 and splits tag contents at white space the slow, obvious way. The fast scan must
// agree with it on every valid UTF-8 page, and its answers must hold up on their own as well.

#include <fuzzer/FuzzedDataProvider.h>

#include <charconv>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <optional>
#include <string>
#include <string_view>

#include "update_policy/update_policy.h"

namespace {

using update_policy::INSTALLER_PREFIX;
using update_policy::Version;

constexpr std::size_t npos = std::string_view::npos;

[[noreturn]] void fail(const char* what) {
    std::fprintf(stderr, "invariant broken: %s\n", what);
    std::abort();
}

// Decodes one UTF-8 character at `at`; false for a malformed sequence.
bool decode(std::string_view text, std::size_t& at, char32_t& out) {
    // A byte below 0x80 keeps length 1 and its own value, and passes every check below.
    const auto byte = static_cast<unsigned char>(text[at]);
    std::size_t length = 1;
    char32_t value = byte;
    if (byte >= 0xF0 && byte <= 0xF4) {
        length = 4;
        value = byte & 0x07;
    } else if (byte >= 0xE0) {
        length = 3;
        value = byte & 0x0F;
    } else if (byte >= 0xC2 && byte <= 0xDF) {
        length = 2;
        value = byte & 0x1F;
    } else if (byte >= 0x80) {
        return false;
    }
    // A sequence cut off by the end of the text is malformed.
    if (at + length > text.size()) {
        return false;
    }
    for (std::size_t i = 1; i < length; ++i) {
        const auto next = static_cast<unsigned char>(text[at + i]);
        // Each following byte must have the form 10xxxxxx; its low six bits extend the value.
        if ((next & 0xC0) != 0x80) {
            return false;
        }
        value = (value << 6) | (next & 0x3F);
    }
    // Smallest value each length may encode, indexed by length. For example, E0 80 80 decodes to
    // 0, below 0x800, and is refused as overlong. Surrogates and values past U+10FFFF are refused
    // too.
    const char32_t least[] = {0, 0, 0x80, 0x800, 0x10000};
    if (value < least[length] || value > 0x10FFFF || (value >= 0xD800 && value <= 0xDFFF)) {
        return false;
    }
    // `at` and `out` change only on success, so after a failure the caller's position is where it
    // was.
    at += length;
    out = value;
    return true;
}

bool valid_utf8(std::string_view text) {
    std::size_t at = 0;
    char32_t c = 0;
    while (at < text.size()) {
        if (!decode(text, at, c)) {
            return false;
        }
    }
    return true;
}

// Same code points as common::is_unicode_white_space.
bool white_space(char32_t c) {
    return (c >= 0x09 && c <= 0x0D) || c == 0x20 || c == 0x85 || c == 0xA0 || c == 0x1680 ||
           (c >= 0x2000 && c <= 0x200A) || c == 0x2028 || c == 0x2029 || c == 0x202F ||
           c == 0x205F || c == 0x3000;
}

// The first white-space separated word of a valid UTF-8 text, lowered in ASCII.
std::string first_word(std::string_view text) {
    std::string word;
    std::size_t at = 0;
    while (at < text.size()) {
        const std::size_t start = at;
        char32_t c = 0;
        // The result is not checked: first_word is only reached from model_newest, which runs only
        // on pages that passed valid_utf8.
        decode(text, at, c);
        // Leading white space is skipped, and the first white space after the word ends it. For
        // example, " SCRIPT type=x" gives "script" and "/Style" gives "/style".
        if (white_space(c)) {
            if (!word.empty()) {
                break;
            }
            continue;
        }
        // Copies the character's raw bytes, lowering only A-Z, so non-ASCII letters stay as they
        // are.
        for (std::size_t i = start; i < at; ++i) {
            const char b = text[i];
            word += b >= 'A' && b <= 'Z' ? static_cast<char>(b - 'A' + 'a') : b;
        }
    }
    return word;
}

std::optional<Version> model_parse(std::string_view text) {
    std::uint64_t parts[3] = {};
    for (int i = 0; i < 3; ++i) {
        const std::size_t dot = text.find('.');
        if ((i < 2) != (dot != npos)) {
            return std::nullopt;
        }
        const std::string_view part = text.substr(0, dot);
        // Each part is nonempty ASCII digits without a leading zero, so "0" passes and "01" does
        // not.
        if (part.empty() || part.find_first_not_of("0123456789") != npos ||
            (part.size() > 1 && part[0] == '0')) {
            return std::nullopt;
        }
        const auto [end, error] = std::from_chars(part.data(), part.data() + part.size(), parts[i]);
        // A part too large for 64 bits fails here.
        if (error != std::errc() || end != part.data() + part.size()) {
            return std::nullopt;
        }
        text = dot == npos ? std::string_view() : text.substr(dot + 1);
    }
    return Version{parts[0], parts[1], parts[2]};
}

void model_run(std::string_view run, std::string_view suffix, Version& best,
               std::optional<std::string>& best_text) {
    // Each occurrence of the prefix starts a candidate that runs to the next occurrence or the end
    // of the run. The version is the text before the first suffix in that candidate.
    std::size_t at = run.find(INSTALLER_PREFIX);
    while (at != npos) {
        const std::size_t begin = at + INSTALLER_PREFIX.size();
        at = run.find(INSTALLER_PREFIX, begin);
        const std::string_view piece = run.substr(begin, at == npos ? npos : at - begin);
        const std::size_t suffix_at = piece.find(suffix);
        if (suffix_at == npos) {
            continue;
        }
        const std::optional<Version> version = model_parse(piece.substr(0, suffix_at));
        // Strictly greater, and best starts at the installed version, so only newer versions
        // count. Of equal versions, the first found keeps its text.
        if (version && *version > best) {
            best = *version;
            best_text = std::string(piece.substr(0, suffix_at));
        }
    }
}

std::optional<std::string> model_newest(std::string_view page, std::string_view suffix,
                                        std::string_view installed) {
    const std::optional<Version> installed_version = model_parse(installed);
    if (!installed_version) {
        return std::nullopt;
    }
    Version best = *installed_version;
    std::optional<std::string> best_text;
    // True between a script or style opening tag and its closing tag; text there is not searched.
    bool skipping = false;
    std::string_view rest = page;
    for (;;) {
        const std::size_t open = rest.find('<');
        if (open == npos) {
            break;
        }
        if (!skipping) {
            // Only the text before each '<' is searched, one run between tags at a time, so an
            // installer name split by a tag is not found.
            model_run(rest.substr(0, open), suffix, best, best_text);
        }
        rest = rest.substr(open);
        // Comments are skipped whole, even inside script or style. A comment without "-->" ends
        // the scan.
        if (rest.starts_with("<!--")) {
            const std::size_t close = rest.find("-->");
            if (close == npos) {
                break;
            }
            rest = rest.substr(close + 3);
            continue;
        }
        // A tag without a closing '>' also ends the scan.
        const std::size_t close = rest.find('>');
        if (close == npos) {
            break;
        }
        // The tag name is the lowered first word inside the brackets. "<SCRIPT src=x>" sets
        // skipping and "</style >" clears it. "< /script>" also gives "/script", because leading
        // white space is skipped.
        const std::string name = first_word(rest.substr(1, close - 1));
        if (name == "script" || name == "style") {
            skipping = true;
        } else if (name == "/script" || name == "/style") {
            skipping = false;
        }
        rest = rest.substr(close + 1);
    }
    return best_text;
}

std::string pick_installed(FuzzedDataProvider& data) {
    // Cases 0 to 3 are fixed versions, one with the largest 64-bit value as major and minor, to
    // reach both ends of the range. Case 4 is any text, often not a version at all.
    switch (data.ConsumeIntegralInRange(0, 4)) {
        case 0:
            return std::string("0.2.0");
        case 1:
            return "0.0.0";
        case 2:
            return "0.10.0";
        case 3:
            return "18446744073709551615.18446744073709551615.18446744073709551614";
        default:
            return data.ConsumeRandomLengthString(24);
    }
}

void check_parse(std::string_view text) {
    const std::optional<Version> version = update_policy::parse_version(text);
    if (version != model_parse(text)) {
        fail("parse_version disagrees with the model");
    }
    if (!version) {
        return;
    }
    const std::string printed = std::to_string(version->major) + "." +
                                std::to_string(version->minor) + "." +
                                std::to_string(version->patch);
    // Digits only and no leading zero give a parsed version a single spelling, so printing it back
    // must reproduce the text exactly.
    if (printed != text) {
        fail("a parsed version does not print back to its text");
    }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* bytes, std::size_t size) {
    FuzzedDataProvider data(bytes, size);
    const std::string installed = pick_installed(data);
    const bool own_suffix = data.ConsumeBool();
    const std::string suffix = own_suffix ? data.ConsumeRandomLengthString(16)
                                          : std::string(update_policy::INSTALLER_SUFFIX);
    const std::string page = data.ConsumeRemainingBytesAsString();

    check_parse(installed);
    // The page's first 48 bytes give parse_version arbitrary text as well.
    check_parse(std::string_view(page).substr(0, 48));

    const std::optional<std::string> found = update_policy::newest_version(page, suffix, installed);
    // These checks need no model, so they hold on pages that are not valid UTF-8 too. The answer
    // must parse, lie above the installed version, and appear on the page as prefix, answer and
    // suffix together.
    if (found) {
        const std::optional<Version> version = update_policy::parse_version(*found);
        const std::optional<Version> floor = update_policy::parse_version(installed);
        if (!version || !floor || *version <= *floor) {
            fail("the answer is no version above the installed one");
        }
        const std::string name = std::string(INSTALLER_PREFIX) + *found + suffix;
        if (page.find(name) == npos) {
            fail("the answer's installer name is not on the page");
        }
    }
    // Compared only on valid UTF-8, the input the model's decoding assumes.
    if (valid_utf8(page) && found != model_newest(page, suffix, installed)) {
        fail("the scan disagrees with the model");
    }
    return 0;
}
