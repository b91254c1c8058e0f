// Parsing the program's own semantic version (numbers, pre-release and build parts).
#include <limits>

#include "common/version_number.h"
#include "context.h"

namespace fw {

namespace {

// A numeric identifier: digits only, no leading zero unless it is "0", fitting an unsigned.
std::optional<unsigned> numeric(std::string_view part) {
    std::optional<std::uint64_t> value = common::parse_version_number(part);
    // A number that fits 64 bits but not an unsigned is refused here, so the cast below never
    // truncates.
    if (!value || *value > std::numeric_limits<unsigned>::max())
        return std::nullopt;
    return static_cast<unsigned>(*value);
}

}  // namespace

// Cuts from the right. Build metadata after the first '+' is removed before any '-' is sought, so
// "1.0.0+x-y" keeps "x-y" as build metadata. The pre-release then takes all text after the first
// '-' that remains. An empty part after either sign rejects the text.
std::optional<SemanticVersion> parse_semantic_version(std::string_view text) {
    SemanticVersion v;
    size_t plus = text.find('+');
    if (plus != std::string_view::npos) {
        v.build_metadata = std::string(text.substr(plus + 1));
        if (v.build_metadata.empty())
            return std::nullopt;
        text = text.substr(0, plus);
    }
    size_t dash = text.find('-');
    if (dash != std::string_view::npos) {
        v.pre_release = std::string(text.substr(dash + 1));
        if (v.pre_release.empty())
            return std::nullopt;
        text = text.substr(0, dash);
    }
    size_t dot1 = text.find('.');
    // dot2 stays npos when there is no dot or only one, so "1.2" fails. A third dot stays inside
    // the text handed to numeric for the patch.
    size_t dot2 = dot1 == std::string_view::npos ? dot1 : text.find('.', dot1 + 1);
    if (dot2 == std::string_view::npos)
        return std::nullopt;
    auto major = numeric(text.substr(0, dot1));
    auto minor = numeric(text.substr(dot1 + 1, dot2 - dot1 - 1));
    auto patch = numeric(text.substr(dot2 + 1));
    if (!major || !minor || !patch)
        return std::nullopt;
    v.major = *major;
    v.minor = *minor;
    v.patch = *patch;
    return v;
}

}  // namespace fw
