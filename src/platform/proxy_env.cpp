// Choosing a request's proxy from the environment; pure over the lookup it is given.
#include "platform/proxy_env.h"

#include <cstdlib>
#include <vector>

#include "common/ascii.h"

namespace platform {
namespace {

using common::ascii_lower;
using common::ascii_upper;

// The lower-case spelling first, then the upper-case one; an empty value counts as unset.
std::optional<std::string> lookup_either_case(const EnvLookup& env, std::string_view name) {
    // Returns at the first spelling with a non-empty value, so a set lower-case variable wins, and
    // one set to "" falls through to the upper-case spelling.
    for (const std::string& spelling : {ascii_lower(name), ascii_upper(name)}) {
        std::optional<std::string> value = env(spelling);
        if (value && !value->empty()) {
            return value;
        }
    }
    return std::nullopt;
}

// Strips blanks, tabs, carriage returns and line feeds from both ends; all-blank text gives an
// empty view.
std::string_view trim(std::string_view text) {
    const char* space = " \t\r\n";
    size_t begin = text.find_first_not_of(space);
    if (begin == std::string_view::npos) {
        return {};
    }
    size_t end = text.find_last_not_of(space);
    return text.substr(begin, end - begin + 1);
}

// "[::1]" and "::1" name the same host; so do "example.org." and "example.org".
std::string normalize_host(std::string_view host) {
    if (host.size() >= 2 && host.front() == '[' && host.back() == ']') {
        host = host.substr(1, host.size() - 2);
    }
    // Every trailing dot goes: "example.org.." becomes "example.org".
    while (!host.empty() && host.back() == '.') {
        host.remove_suffix(1);
    }
    return ascii_lower(host);
}

// An entry of no_proxy without its leading dot and without a port.
std::string normalize_entry(std::string_view entry) {
    while (!entry.empty() && entry.front() == '.') {
        entry.remove_prefix(1);
    }
    // A bracketed entry keeps only its bracketed part, so "[::1]:8080" gives "::1".
    if (!entry.empty() && entry.front() == '[') {
        size_t close = entry.find(']');
        if (close != std::string_view::npos) {
            return normalize_host(entry.substr(0, close + 1));
        }
    }
    // Only a single colon marks a port: "proxy.lan:3128" gives "proxy.lan", while "::1", with
    // several colons, stays whole.
    size_t colon = entry.find(':');
    if (colon != std::string_view::npos && entry.find(':', colon + 1) == std::string_view::npos) {
        entry = entry.substr(0, colon);
    }
    return normalize_host(entry);
}

std::vector<std::string_view> split_commas(std::string_view list) {
    std::vector<std::string_view> items;
    size_t start = 0;
    // The loop runs once past the last comma, so "a,,b," yields four items, two of them empty;
    // host_matches never matches an empty entry.
    while (start <= list.size()) {
        size_t comma = list.find(',', start);
        if (comma == std::string_view::npos) {
            comma = list.size();
        }
        items.push_back(trim(list.substr(start, comma - start)));
        start = comma + 1;
    }
    return items;
}

bool host_matches(const std::string& host, const std::string& entry) {
    if (entry.empty()) {
        return false;
    }
    if (host == entry) {
        return true;
    }
    return host.size() > entry.size() && host.ends_with(entry) &&
           host[host.size() - entry.size() - 1] == '.';
}

bool exempt_from_proxy(std::string_view host, const EnvLookup& env) {
    std::optional<std::string> list = lookup_either_case(env, "no_proxy");
    if (!list) {
        return false;
    }
    // Only "*" alone, after trimming, exempts every host; a "*" inside a longer list is an
    // ordinary entry that matches nothing.
    if (trim(*list) == "*") {
        return true;
    }
    std::string wanted = normalize_host(host);
    for (std::string_view item : split_commas(*list)) {
        if (host_matches(wanted, normalize_entry(item))) {
            return true;
        }
    }
    return false;
}

}  // namespace

// An unset variable gives none; a set but empty one gives "", which lookup_either_case also treats
// as unset.
std::optional<std::string> process_env(const std::string& name) {
    const char* value = std::getenv(name.c_str());
    if (value == nullptr) {
        return std::nullopt;
    }
    return std::string(value);
}

std::string choose_proxy(std::string_view scheme, std::string_view host, const EnvLookup& env) {
    // no_proxy is checked first, so an exempt host gets a direct connection even when a proxy
    // variable is set.
    if (exempt_from_proxy(host, env)) {
        return "";
    }
    // Scheme "HTTPS" tries https_proxy, then HTTPS_PROXY, and only then all_proxy and ALL_PROXY.
    std::optional<std::string> proxy = lookup_either_case(env, ascii_lower(scheme) + "_proxy");
    if (!proxy) {
        proxy = lookup_either_case(env, "all_proxy");
    }
    return proxy.value_or("");
}

}  // namespace platform
