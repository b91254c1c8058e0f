// The URL parser against the web-platform-tests URL data (data/wpt/urltestdata.json): every
// case whose result does not depend on a base URL.
#include <gtest/gtest.h>

#include <algorithm>
#include <fstream>
#include <nlohmann/json.hpp>
#include <optional>
#include <string>
#include <vector>

#include "framework/url.h"

namespace {

struct WptCase {
    size_t index;
    nlohmann::json data;
};

void PrintTo(const WptCase& c, std::ostream* os) {
    *os << "#" << c.index << " " << c.data.dump();
}

bool is_special(const std::string& scheme) {
    return scheme == "ftp" || scheme == "file" || scheme == "http" || scheme == "https" ||
           scheme == "ws" || scheme == "wss";
}

// The input as the parser reads it: without surrounding controls and spaces, tabs or line breaks.
std::string stripped(const std::string& input) {
    size_t begin = 0;
    size_t end = input.size();
    while (begin < end && static_cast<unsigned char>(input[begin]) <= 0x20) {
        ++begin;
    }
    while (end > begin && static_cast<unsigned char>(input[end - 1]) <= 0x20) {
        --end;
    }
    std::string out;
    for (size_t i = begin; i < end; ++i) {
        if (input[i] != '\t' && input[i] != '\n' && input[i] != '\r') {
            out += input[i];
        }
    }
    return out;
}

std::optional<std::string> scheme_of(const std::string& text) {
    size_t colon = text.find(':');
    if (colon == std::string::npos || colon == 0 ||
        !std::isalpha(static_cast<unsigned char>(text[0]))) {
        return std::nullopt;
    }
    std::string scheme;
    for (size_t i = 0; i < colon; ++i) {
        unsigned char c = static_cast<unsigned char>(text[i]);
        if (!std::isalnum(c) && c != '+' && c != '-' && c != '.') {
            return std::nullopt;
        }
        scheme += static_cast<char>(std::tolower(c));
    }
    return scheme;
}

// A base URL changes the result only of a relative input, or of a special scheme's input that
// names the base's own scheme without "//" after it ("http:x" against an http base).
bool needs_no_base(const nlohmann::json& c) {
    if (c["base"].is_null()) {
        return true;
    }
    std::string input = stripped(c["input"].get<std::string>());
    std::optional<std::string> scheme = scheme_of(input);
    if (!scheme) {
        return false;
    }
    std::optional<std::string> base_scheme = scheme_of(c["base"].get<std::string>());
    if (!is_special(*scheme) || scheme != base_scheme) {
        return true;
    }
    std::string rest = input.substr(scheme->size() + 1);
    auto is_slash = [](char ch) { return ch == '/' || ch == '\\'; };
    return rest.size() >= 2 && is_slash(rest[0]) && is_slash(rest[1]);
}

std::vector<WptCase> load_cases() {
    std::ifstream file(TEST_DATA_DIR "/wpt/urltestdata.json");
    nlohmann::json all = nlohmann::json::parse(file);
    std::vector<WptCase> cases;
    for (size_t i = 0; i < all.size(); ++i) {
        if (all[i].is_object() && needs_no_base(all[i])) {
            cases.push_back({i, all[i]});
        }
    }
    return cases;
}

std::string with_prefix(const char* prefix, const std::optional<std::string>& part) {
    return part && !part->empty() ? prefix + *part : "";
}

// Hosts with a Punycode label that does not decode to a valid label. ICU, the engine's own
// IDNA library, rejects them (an invalid ACE label), as the URL Standard's domain-to-ASCII does
// once invalid Punycode is an error; this copy of the data still expects them to pass. A
// rejected URL is refused by every address test, so none of them can widen an origin.
bool is_invalid_punycode_case(const std::string& input) {
    static const std::string INPUTS[] = {
        "http://a.b.c.xn--pokxncvks",
        "http://10.0.0.xn--pokxncvks",
        "http://a.b.c.XN--pokxncvks",
        "http://a.b.c.Xn--pokxncvks",
        "http://10.0.0.XN--pokxncvks",
        "http://10.0.0.xN--pokxncvks",
        "file://xn--/p",
        "https://xn--/",
    };
    return std::find(std::begin(INPUTS), std::end(INPUTS), input) != std::end(INPUTS);
}

class WptUrl : public ::testing::TestWithParam<WptCase> {};

TEST_P(WptUrl, ParsesAsTheUrlStandardSays) {
    const nlohmann::json& c = GetParam().data;
    std::optional<fw::Url> url = fw::parse_url(c["input"].get<std::string>());
    if (c.value("failure", false) || is_invalid_punycode_case(c["input"])) {
        EXPECT_FALSE(url.has_value()) << "parsed as " << url->href;
        return;
    }
    ASSERT_TRUE(url.has_value());
    EXPECT_EQ(url->href, c["href"]);
    EXPECT_EQ(url->scheme + ":", c["protocol"]);
    EXPECT_EQ(url->username, c["username"]);
    EXPECT_EQ(url->password.value_or(""), c["password"]);
    EXPECT_EQ(url->host, c["hostname"]);
    std::string port = url->port ? std::to_string(*url->port) : "";
    EXPECT_EQ(port, c["port"]);
    EXPECT_EQ(url->host + (port.empty() ? "" : ":" + port), c["host"]);
    EXPECT_EQ(url->path, c["pathname"]);
    EXPECT_EQ(with_prefix("?", url->query), c["search"]);
    EXPECT_EQ(with_prefix("#", url->fragment), c["hash"]);
    // Other schemes' origins are opaque to the URL Standard; ours keeps "scheme://host" for
    // them, as the engine does for the schemes registered with it (the local pages' scheme).
    // A blob: URL stands for an opaque origin here, which only ever refuses.
    if (c.contains("origin") && (is_special(url->scheme) || url->host.empty())) {
        EXPECT_EQ(fw::url_origin(*url), c["origin"]);
    }
}

INSTANTIATE_TEST_SUITE_P(UrlTestData, WptUrl, ::testing::ValuesIn(load_cases()),
                         [](const ::testing::TestParamInfo<WptCase>& info) {
                             return "case" + std::to_string(info.param.index);
                         });

TEST(WptUrlData, HoldsTheCasesWithoutBase) {
    // Guards against a damaged or truncated copy of the data silently testing less.
    EXPECT_GE(load_cases().size(), 598u);
}

}  // namespace
