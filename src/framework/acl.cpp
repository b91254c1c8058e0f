// The access check of page command calls: grants by command, window label and origin.
#include "acl.h"

#include <algorithm>

#include "local_origins.h"

namespace fw {

namespace {

// Plain equality against each entry, with no pattern syntax applied: "main*" matches only a label
// spelled exactly that way.
bool matches_any(const std::vector<std::string>& patterns, std::string_view label) {
    return std::find(patterns.begin(), patterns.end(), label) != patterns.end();
}

// A grant admits a call only when the origin passes and then either label matches; an empty remote
// pattern admits nothing.
bool grant_admits(const CommandGrant& grant, const CallSite& site) {
    bool origin_ok = false;
    if (grant.origin_kind == OriginKind::Local) {
        origin_ok = is_local_page_origin(site.origin);
    } else {
        // Remote grants name one exact URL; the program grants none.
        origin_ok = !grant.remote_url_pattern.empty() && site.url == grant.remote_url_pattern;
    }
    if (!origin_ok)
        return false;
    return matches_any(grant.window_label_patterns, site.window_label) ||
           matches_any(grant.webview_label_patterns, site.webview_label);
}

}  // namespace

// Denial wins: a denied grant that admits the site refuses the call before the allowed grants are
// read, and a command with no allowed entry is refused. For example, allowed for window "main" and
// denied for "main": a call from "main" is refused.
bool is_call_allowed(const CommandAllowList& allow_list, const CallSite& site) {
    auto denied = allow_list.denied_commands.find(std::string(site.command));
    if (denied != allow_list.denied_commands.end()) {
        for (const CommandGrant& grant : denied->second) {
            if (grant_admits(grant, site))
                return false;
        }
    }
    auto allowed = allow_list.allowed_commands.find(std::string(site.command));
    if (allowed == allow_list.allowed_commands.end())
        return false;
    for (const CommandGrant& grant : allowed->second) {
        if (grant_admits(grant, site))
            return true;
    }
    return false;
}

// Exact text comparison, so an origin that differs by a trailing slash or letter case is not
// local.
bool is_local_page_origin(std::string_view origin) {
    return std::find(LOCAL_PAGE_ORIGINS.begin(), LOCAL_PAGE_ORIGINS.end(), origin) !=
           LOCAL_PAGE_ORIGINS.end();
}

}  // namespace fw
