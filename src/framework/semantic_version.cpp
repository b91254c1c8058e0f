#include <charconv>

#include "context.h"

namespace fw {

namespace {

// A numeric identifier: digits only, no leading zero unless it is "0".
std::optional<unsigned> numeric(std::string_view part) {
    if (part.empty() || (part.size() > 1 && part[0] == '0'))
        return std::nullopt;
    unsigned value = 0;
    auto [end, ec] = std::from_chars(part.data(), part.data() + part.size(), value);
    if (ec != std::errc() || end != part.data() + part.size())
        return std::nullopt;
    return value;
}

}  // namespace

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
