/*
 * Table-driven tests for choose_proxy, which picks a proxy for a scheme and host from environment
 * variables read through an injected lookup. Each row supplies its own variables, and the lookup
 * answers only from them; an empty expected string means no proxy. The rows fix the precedence:
 * lower-case names before upper-case, an empty value counting as unset, the scheme's own variable
 * before ALL_PROXY, and a matching NO_PROXY entry cancelling any proxy.
 */
#include "platform/proxy_env.h"

#include <gtest/gtest.h>

#include <map>
#include <string>

namespace {

struct ProxyCase {
    std::string name;
    std::map<std::string, std::string> env;
    std::string scheme;
    std::string host;
    std::string expected;
};

// Lets gtest print a failing parameter by its name instead of its bytes.
std::ostream& operator<<(std::ostream& os, const ProxyCase& c) {
    return os << c.name;
}

// NO_PROXY entries match the host itself, or a subdomain at a label boundary. Matching ignores
// case, ports, spaces, a leading dot on the entry and a trailing dot on the host, and accepts bare
// or bracketed IPv6. "*" disables proxies only as the whole list. A set no_proxy hides NO_PROXY
// even when it does not match.
const ProxyCase PROXY_CASES[] = {
    {"NothingSet", {}, "https", "talverin.de", ""},
    {"LowerHttp", {{"http_proxy", "http://lower:1"}}, "http", "talverin.de", "http://lower:1"},
    {"UpperHttp", {{"HTTP_PROXY", "http://upper:1"}}, "http", "talverin.de", "http://upper:1"},
    {"LowerWinsOverUpper",
     {{"http_proxy", "http://lower:1"}, {"HTTP_PROXY", "http://upper:1"}},
     "http",
     "talverin.de",
     "http://lower:1"},
    {"EmptyLowerFallsToUpper",
     {{"https_proxy", ""}, {"HTTPS_PROXY", "http://upper:1"}},
     "https",
     "talverin.de",
     "http://upper:1"},
    {"LowerHttps", {{"https_proxy", "http://s:1"}}, "https", "talverin.de", "http://s:1"},
    {"UpperHttps", {{"HTTPS_PROXY", "http://S:1"}}, "https", "talverin.de", "http://S:1"},
    {"HttpProxyNotForHttps", {{"HTTP_PROXY", "http://p:1"}}, "https", "talverin.de", ""},
    {"HttpsProxyNotForHttp", {{"https_proxy", "http://p:1"}}, "http", "talverin.de", ""},
    {"AllProxyUpper", {{"ALL_PROXY", "socks5://a:1"}}, "https", "talverin.de", "socks5://a:1"},
    {"AllProxyLower", {{"all_proxy", "socks5://a:1"}}, "http", "talverin.de", "socks5://a:1"},
    {"SchemeProxyBeforeAllProxy",
     {{"ALL_PROXY", "socks5://a:1"}, {"HTTPS_PROXY", "http://s:1"}},
     "https",
     "talverin.de",
     "http://s:1"},
    {"AllProxyWhenSchemeProxyEmpty",
     {{"https_proxy", ""}, {"all_proxy", "http://a:1"}},
     "https",
     "talverin.de",
     "http://a:1"},
    {"NoProxyExactHost",
     {{"HTTPS_PROXY", "http://s:1"}, {"NO_PROXY", "talverin.de"}},
     "https",
     "talverin.de",
     ""},
    {"NoProxyCoversSubdomain",
     {{"HTTPS_PROXY", "http://s:1"}, {"NO_PROXY", "talverin.de"}},
     "https",
     "cdn.talverin.de",
     ""},
    {"NoProxyLeadingDotCoversDomainItself",
     {{"HTTPS_PROXY", "http://s:1"}, {"no_proxy", ".talverin.de"}},
     "https",
     "talverin.de",
     ""},
    {"NoProxyNeedsLabelBoundary",
     {{"HTTPS_PROXY", "http://s:1"}, {"NO_PROXY", "talverin.de"}},
     "https",
     "nottalverin.de",
     "http://s:1"},
    {"NoProxyDoesNotCoverParent",
     {{"HTTPS_PROXY", "http://s:1"}, {"NO_PROXY", "cdn.talverin.de"}},
     "https",
     "talverin.de",
     "http://s:1"},
    {"NoProxyListWithSpacesAndPort",
     {{"HTTPS_PROXY", "http://s:1"}, {"NO_PROXY", "a.example, talverin.de:443 ,b.example"}},
     "https",
     "talverin.de",
     ""},
    {"NoProxyIgnoresCase",
     {{"HTTPS_PROXY", "http://s:1"}, {"NO_PROXY", "TALVERIN.DE"}},
     "https",
     "talverin.de",
     ""},
    {"NoProxyTrailingDotHost",
     {{"HTTPS_PROXY", "http://s:1"}, {"NO_PROXY", "talverin.de"}},
     "https",
     "talverin.de.",
     ""},
    {"NoProxyStar", {{"ALL_PROXY", "http://a:1"}, {"NO_PROXY", "*"}}, "https", "talverin.de", ""},
    {"NoProxyStarOnlyAlone",
     {{"ALL_PROXY", "http://a:1"}, {"NO_PROXY", "x.example,*"}},
     "https",
     "talverin.de",
     "http://a:1"},
    {"NoProxyEmptyList",
     {{"HTTPS_PROXY", "http://s:1"}, {"NO_PROXY", ""}},
     "https",
     "talverin.de",
     "http://s:1"},
    {"NoProxyLowerWins",
     {{"HTTPS_PROXY", "http://s:1"}, {"no_proxy", "other.example"}, {"NO_PROXY", "talverin.de"}},
     "https",
     "talverin.de",
     "http://s:1"},
    {"NoProxyUpperAlone",
     {{"https_proxy", "http://s:1"}, {"NO_PROXY", "localhost,127.0.0.1"}},
     "https",
     "127.0.0.1",
     ""},
    {"NoProxyIpv6", {{"http_proxy", "http://p:1"}, {"NO_PROXY", "[::1]"}}, "http", "[::1]", ""},
    {"NoProxyIpv6Bare", {{"http_proxy", "http://p:1"}, {"NO_PROXY", "::1"}}, "http", "::1", ""},
};

class ChooseProxy : public ::testing::TestWithParam<ProxyCase> {};

TEST_P(ChooseProxy, FollowsTheEnvironment) {
    const ProxyCase& c = GetParam();
    // Unset names return nullopt, while a name set to "" returns an empty string, so the rows can
    // tell the two apart.
    platform::EnvLookup env = [&c](const std::string& name) -> std::optional<std::string> {
        auto it = c.env.find(name);
        if (it == c.env.end()) {
            return std::nullopt;
        }
        return it->second;
    };
    // The chosen proxy is compared as a string, in the form the variable held.
    EXPECT_EQ(platform::choose_proxy(c.scheme, c.host, env), c.expected);
}

// The row name becomes the test name suffix, so every name must be unique and made of letters,
// digits or underscores.
INSTANTIATE_TEST_SUITE_P(Table, ChooseProxy, ::testing::ValuesIn(PROXY_CASES),
                         [](const auto& info) { return info.param.name; });

}  // namespace
