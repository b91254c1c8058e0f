// The download-page scan: one pass over the HTML, installer names in text only, the greatest
// newer version kept. Pure; runs on the update check's thread.
#include "update_policy/update_policy.h"

#include <bit>
#include <cstring>
#include <limits>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

#include "common/ascii.h"
#include "common/version_number.h"

namespace update_policy {
namespace {

constexpr std::size_t npos = std::string_view::npos;

using common::parse_version_number;

// Length in bytes of the UTF-8 encoded character with the Unicode White_Space property that
// starts at `at`, or 0. Every such character begins with a byte that cannot be a continuation
// byte, so matching byte sequences never lands in the middle of another character.
std::size_t white_space_length(std::string_view text, std::size_t at) {
    const auto byte = [&](std::size_t i) {
        return at + i < text.size() ? static_cast<unsigned char>(text[at + i]) : 0u;
    };
    const unsigned lead = byte(0);
    if ((lead >= 0x09 && lead <= 0x0D) || lead == 0x20) {
        return 1;
    }
    if (lead == 0xC2) {  // U+0085, U+00A0
        return byte(1) == 0x85 || byte(1) == 0xA0 ? 2 : 0;
    }
    if (lead == 0xE1) {  // U+1680
        return byte(1) == 0x9A && byte(2) == 0x80 ? 3 : 0;
    }
    if (lead == 0xE2 && byte(1) == 0x80) {  // U+2000..U+200A, U+2028, U+2029, U+202F
        const unsigned last = byte(2);
        const bool white =
            (last >= 0x80 && last <= 0x8A) || last == 0xA8 || last == 0xA9 || last == 0xAF;
        return white ? 3 : 0;
    }
    if (lead == 0xE2) {  // U+205F
        return byte(1) == 0x81 && byte(2) == 0x9F ? 3 : 0;
    }
    if (lead == 0xE3) {  // U+3000
        return byte(1) == 0x80 && byte(2) == 0x80 ? 3 : 0;
    }
    return 0;
}

std::size_t skip_white_space(std::string_view text, std::size_t at) {
    while (at < text.size()) {
        const std::size_t length = white_space_length(text, at);
        if (length == 0) {
            break;
        }
        at += length;
    }
    return at;
}

using common::ascii_lower;

// True when the whole word starting at `at` is `lower_word` once A-Z are lowered: the word must
// end there, at white space, at the ">" that closes the tag, or at the end of the text.
bool word_is(std::string_view text, std::size_t at, std::string_view lower_word) {
    if (text.size() - at < lower_word.size()) {
        return false;
    }
    for (std::size_t i = 0; i < lower_word.size(); ++i) {
        if (ascii_lower(text[at + i]) != lower_word[i]) {
            return false;
        }
    }
    const std::size_t end = at + lower_word.size();
    return end == text.size() || text[end] == '>' || white_space_length(text, end) != 0;
}

enum class TagEffect { none, starts_skipping, stops_skipping };

// Looks only at the tag's name, the first white-space separated word of its content, in place:
// `tag` is the page from just after the "<". Neither white space nor the names looked for hold
// a ">", so every step stops at the end of the tag by itself, and the ">" need not be found
// first.
TagEffect tag_effect(std::string_view tag) {
    std::size_t at = skip_white_space(tag, 0);
    const bool closing = at < tag.size() && tag[at] == '/';
    if (closing) {
        ++at;
    }
    if (!word_is(tag, at, "script") && !word_is(tag, at, "style")) {
        return TagEffect::none;
    }
    return closing ? TagEffect::stops_skipping : TagEffect::starts_skipping;
}

struct Best {
    Version version;
    std::string_view text;  // empty while no candidate beat the installed version
};

void consider_piece(std::string_view piece, std::string_view suffix, Best& best) {
    const std::size_t suffix_at = piece.find(suffix);
    if (suffix_at == npos) {
        return;
    }
    const std::string_view candidate = piece.substr(0, suffix_at);
    const std::optional<Version> version = parse_version(candidate);
    if (!version || *version <= best.version) {
        return;
    }
    best.version = *version;
    best.text = candidate;
}

// `run` starts with an occurrence of the prefix. Each piece runs from the end of one occurrence
// to the next one, or to the end of the run.
void examine_run(std::string_view run, std::string_view suffix, Best& best) {
    std::size_t at = 0;
    while (at != npos) {
        const std::size_t piece_begin = at + INSTALLER_PREFIX.size();
        const std::size_t next = run.find(INSTALLER_PREFIX, piece_begin);
        const std::size_t piece_end = next == npos ? run.size() : next;
        consider_piece(run.substr(piece_begin, piece_end - piece_begin), suffix, best);
        at = next;
    }
}

std::size_t find_byte(std::string_view page, std::size_t from, char wanted) {
    if (from >= page.size()) {
        return npos;
    }
    const void* found = std::memchr(page.data() + from, wanted, page.size() - from);
    if (found == nullptr) {
        return npos;
    }
    return static_cast<std::size_t>(static_cast<const char*>(found) - page.data());
}

// The page is read in blocks of 64 bytes, and vector compares flag the few positions where
// something may happen. Outside scripts and styles these are a "<" that may open a comment, a
// script or style tag, or a tag whose name follows white space, and the last byte of the
// installer prefix, which is rare in text; closing tags change nothing there. Inside them only a
// "<" that may open a comment or a closing tag matters. The flags are a superset: each flagged
// position is checked exactly, one by one, and ordinary tags and text cost no scalar work at all.
constexpr std::size_t kBlock = 64;
// A block's flags read four bytes past it, as far as the fourth byte after a "<".
constexpr std::size_t kWindow = kBlock + 4;

static_assert(INSTALLER_PREFIX.find_first_of("<>") == npos,
              "an installer name has to stay within one text run");

constexpr bool overlaps_itself(std::string_view word) {
    for (std::size_t shift = 1; shift < word.size(); ++shift) {
        if (word.substr(shift) == word.substr(0, word.size() - shift)) {
            return true;
        }
    }
    return false;
}
static_assert(!overlaps_itself(INSTALLER_PREFIX),
              "every occurrence of the prefix has to be one taken from the left");

#if defined(__SSE2__) && !defined(UPDATE_POLICY_PORTABLE_SCAN)

__m128i load(const char* at) {
    return _mm_loadu_si128(reinterpret_cast<const __m128i*>(at));
}

__m128i equals(__m128i bytes, char c) {
    return _mm_cmpeq_epi8(bytes, _mm_set1_epi8(c));
}

// Only the top bit of each byte counts here, as only it reaches the movemask: it is set, through
// a signed saturating subtraction, for the bytes below `c` and for every byte from 0x80 up, among
// them the lead bytes of the non-ASCII white space. One instruction instead of a compare and a
// negation.
__m128i below(__m128i bytes, char c) {
    return _mm_subs_epi8(bytes, _mm_set1_epi8(c));
}

__m128i lowered(__m128i bytes) {
    return _mm_or_si128(bytes, _mm_set1_epi8(0x20));
}

// A "<" before "!", ASCII white space, a non-ASCII byte, or an s or S whose third byte on is an
// i or l in any case (script, style; small or strike pass as well, but span, strong or section,
// common in text, do not); or the prefix's last byte.
inline __attribute__((always_inline)) __m128i text_events(const char* at) {
    const __m128i here = load(at);
    const __m128i next = load(at + 1);
    // Setting the bits of 0x25 makes i, l, I and L (and h, m, H, M) all 0x6D.
    const __m128i i_or_l = equals(_mm_or_si128(load(at + 4), _mm_set1_epi8(0x25)), 0x6D);
    const __m128i s = equals(lowered(next), 's');
    const __m128i odd_next = _mm_or_si128(_mm_and_si128(s, i_or_l), below(next, '/'));
    const __m128i odd_tag = _mm_and_si128(equals(here, '<'), odd_next);
    return _mm_or_si128(odd_tag, equals(here, INSTALLER_PREFIX.back()));
}

// A "<" before "/", "!", ASCII white space or a non-ASCII byte.
inline __attribute__((always_inline)) __m128i skipped_events(const char* at) {
    return _mm_and_si128(equals(load(at), '<'), below(load(at + 1), '0'));
}

std::uint64_t bits_of(__m128i a, __m128i b, __m128i c, __m128i d) {
    const __m128i any = _mm_or_si128(_mm_or_si128(a, b), _mm_or_si128(c, d));
    if (_mm_movemask_epi8(any) == 0) {
        return 0;  // the common case: nothing in the block
    }
    const auto bits = [](__m128i lane, int shift) {
        return static_cast<std::uint64_t>(static_cast<std::uint32_t>(_mm_movemask_epi8(lane)))
               << shift;
    };
    return bits(a, 0) | bits(b, 16) | bits(c, 32) | bits(d, 48);
}

// Read at[0, kWindow).
std::uint64_t text_event_bits(const char* at) {
    return bits_of(text_events(at), text_events(at + 16), text_events(at + 32),
                   text_events(at + 48));
}

// The position of the last "<" or ">" in page[from, to), or npos.
std::size_t last_angle(std::string_view page, std::size_t from, std::size_t to) {
    for (; to - from >= 16; to -= 16) {
        const __m128i bytes = load(page.data() + to - 16);
        const int found = _mm_movemask_epi8(_mm_or_si128(equals(bytes, '<'), equals(bytes, '>')));
        if (found != 0) {
            const auto highest = std::bit_width(static_cast<unsigned>(found)) - 1;
            return to - 16 + static_cast<std::size_t>(highest);
        }
    }
    for (; to > from; --to) {
        if (page[to - 1] == '<' || page[to - 1] == '>') {
            return to - 1;
        }
    }
    return npos;
}

std::uint64_t skipped_event_bits(const char* at) {
    return bits_of(skipped_events(at), skipped_events(at + 16), skipped_events(at + 32),
                   skipped_events(at + 48));
}

#else

// Flags as in the vector form, a byte at a time. Read at[0, kWindow).
std::uint64_t text_event_bits(const char* at) {
    std::uint64_t bits = 0;
    for (std::size_t i = 0; i < kBlock; ++i) {
        const auto next = static_cast<signed char>(at[i + 1]);
        const char fourth = static_cast<char>(at[i + 4] | 0x20);
        const bool script_or_style = (next | 0x20) == 's' && (fourth == 'i' || fourth == 'l');
        const bool odd_tag = at[i] == '<' && (script_or_style || next < '/');
        const bool event = odd_tag || at[i] == INSTALLER_PREFIX.back();
        bits |= event ? std::uint64_t{1} << i : 0;
    }
    return bits;
}

std::size_t last_angle(std::string_view page, std::size_t from, std::size_t to) {
    for (; to > from; --to) {
        if (page[to - 1] == '<' || page[to - 1] == '>') {
            return to - 1;
        }
    }
    return npos;
}

std::uint64_t skipped_event_bits(const char* at) {
    std::uint64_t bits = 0;
    for (std::size_t i = 0; i < kBlock; ++i) {
        const bool event = at[i] == '<' && static_cast<signed char>(at[i + 1]) < '0';
        bits |= event ? std::uint64_t{1} << i : 0;
    }
    return bits;
}

#endif

class PageScan {
  public:
    PageScan(std::string_view page, std::string_view suffix, const Version& installed)
        : page_(page), suffix_(suffix), best_{installed, {}} {}

    // The text of the greatest version found above the installed one; empty if none.
    std::string_view run() {
        std::size_t base = 0;
        while (base < page_.size()) {
            std::uint64_t events = events_at(base);
            Step step = Step::go_on;
            while (events != 0 && step == Step::go_on) {
                step = on_event(base + static_cast<std::size_t>(std::countr_zero(events)));
                events &= events - 1;
            }
            if (step == Step::stop) {
                break;
            }
            base = step == Step::restart ? known_at_ : base + kBlock;
        }
        return best_.text;
    }

  private:
    // `restart`: skipping changed, so the flags of the rest of the block no longer apply.
    enum class Step { go_on, restart, stop };

    std::uint64_t event_bits(const char* at) const {
        return skipping_ ? skipped_event_bits(at) : text_event_bits(at);
    }

    std::uint64_t events_at(std::size_t base) const {
        if (page_.size() - base >= kWindow) {
            return event_bits(page_.data() + base);
        }
        // The page's last bytes, padded with zeros, which flag nothing of their own.
        char window[kWindow] = {};
        std::memcpy(window, page_.data() + base, page_.size() - base);
        return event_bits(window);
    }

    Step on_event(std::size_t at) { return page_[at] == '<' ? on_open(at) : on_name_end(at); }

    Step on_open(std::size_t open) {
        if (open < known_at_) {
            return Step::go_on;  // inside a tag, comment or text run already dealt with
        }
        if (in_tag_before(open)) {
            return Step::go_on;  // part of a tag, not a tag of its own
        }
        return on_tag(open);
    }

    // `last` holds the prefix's last byte.
    Step on_name_end(std::size_t last) {
        if (last + 1 < INSTALLER_PREFIX.size()) {
            return Step::go_on;
        }
        const std::size_t at = last + 1 - INSTALLER_PREFIX.size();
        if (at < known_at_) {
            return Step::go_on;
        }
        if (page_.compare(at, INSTALLER_PREFIX.size(), INSTALLER_PREFIX) != 0) {
            return Step::go_on;
        }
        if (in_tag_before(at)) {
            return Step::go_on;  // in an attribute
        }
        return on_name(at);
    }

    // A "<" always leaves the scanner inside a tag (it opens one or is part of one) and a ">"
    // always leaves it in text, so the state before a position is set by whichever of the two
    // came last. Looking back only to the last position whose state is known keeps the scan
    // linear however long a tag is.
    bool in_tag_before(std::size_t at) {
        const std::size_t angle = last_angle(page_, known_at_, at);
        const bool in_tag = angle == npos ? known_in_tag_ : page_[angle] == '<';
        set_known(at, in_tag);
        return in_tag;
    }

    void set_known(std::size_t at, bool in_tag) {
        known_at_ = at;
        known_in_tag_ = in_tag;
    }

    // `open` is a "<" in text.
    Step on_tag(std::size_t open) {
        if (page_.compare(open, 4, "<!--") == 0) {
            // Searching from the "<" lets "<!-->" close itself.
            const std::size_t close = page_.find("-->", open);
            if (close == npos) {
                return Step::stop;  // an unclosed comment hides the rest of the page
            }
            set_known(close + 3, false);
            return Step::go_on;
        }
        // A tag whose ">" never comes hides the rest of the page: whatever follows is inside it,
        // so nothing there counts and the scan need not stop on purpose.
        const TagEffect effect = tag_effect(page_.substr(open + 1));
        const bool skipping =
            effect == TagEffect::none ? skipping_ : effect == TagEffect::starts_skipping;
        if (skipping == skipping_) {
            return Step::go_on;
        }
        skipping_ = skipping;
        set_known(open + 1, true);
        return Step::restart;
    }

    // An installer prefix starts at `at`, in text.
    Step on_name(std::size_t at) {
        const std::size_t run_end = find_byte(page_, at, '<');
        if (run_end == npos) {
            return Step::stop;  // text after the last "<" is never examined
        }
        examine_run(page_.substr(at, run_end - at), suffix_, best_);
        set_known(run_end, false);
        return Step::go_on;
    }

    std::string_view page_;
    std::string_view suffix_;
    Best best_;
    bool skipping_ = false;
    // The state just before known_at_ is known_in_tag_, never inside a comment, and everything
    // before known_at_ has been dealt with.
    std::size_t known_at_ = 0;
    bool known_in_tag_ = false;
};

}  // namespace

std::optional<Version> parse_version(std::string_view text) {
    const std::size_t first_dot = text.find('.');
    if (first_dot == npos) {
        return std::nullopt;
    }
    const std::size_t second_dot = text.find('.', first_dot + 1);
    if (second_dot == npos || text.find('.', second_dot + 1) != npos) {
        return std::nullopt;
    }
    const auto major = parse_version_number(text.substr(0, first_dot));
    const auto minor = parse_version_number(text.substr(first_dot + 1, second_dot - first_dot - 1));
    const auto patch = parse_version_number(text.substr(second_dot + 1));
    if (!major || !minor || !patch) {
        return std::nullopt;
    }
    return Version{*major, *minor, *patch};
}

std::optional<std::string> newest_version(std::string_view page, std::string_view suffix,
                                          std::string_view installed) {
    const std::optional<Version> installed_version = parse_version(installed);
    if (!installed_version) {
        return std::nullopt;
    }
    const std::string_view best = PageScan(page, suffix, *installed_version).run();
    if (best.empty()) {
        return std::nullopt;
    }
    return std::string(best);
}

}  // namespace update_policy
