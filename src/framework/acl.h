// Permission catalogue and the resolved command allow-list, and the access check over them.
#pragma once

#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace fw {

struct DefaultSet {
    std::optional<std::string> description;
    std::vector<std::string> permissions;
};

struct Permission {
    std::string identifier;
    std::optional<std::string> description;
    std::vector<std::string> allowed_commands;
    std::vector<std::string> denied_commands;
    std::optional<std::vector<std::string>> allowed_scope;
    std::optional<std::vector<std::string>> denied_scope;
    std::optional<std::vector<std::string>> platforms;
    std::optional<unsigned> version;
};

struct PermissionSet {
    std::optional<DefaultSet> default_set;
    std::map<std::string, Permission> permissions;
    std::map<std::string, std::vector<std::string>> named_sets;
    std::optional<std::string> global_scope_schema;
};

using ManifestTable = std::map<std::string, PermissionSet>;

enum class OriginKind { Local, Remote };

struct CommandGrant {
    OriginKind origin_kind = OriginKind::Local;
    std::string remote_url_pattern;  // only for OriginKind::Remote
    std::vector<std::string> window_label_patterns;
    std::vector<std::string> webview_label_patterns;
    std::optional<std::string> scope_reference;
};

struct CommandAllowList {
    std::map<std::string, std::vector<CommandGrant>> allowed_commands;
    std::map<std::string, std::vector<CommandGrant>> denied_commands;
    std::map<std::string, std::vector<std::string>> command_scopes;
    std::map<std::string, std::vector<std::string>> global_scopes;
};

struct CallSite {
    std::string_view command;
    std::string_view window_label;
    std::string_view webview_label;
    std::string_view origin;  // the calling frame's origin, as the engine reports it
    std::string_view url;     // the calling frame's URL
};

// Whether the allow-list admits the call. Labels are compared literally.
bool is_call_allowed(const CommandAllowList& allow_list, const CallSite& site);

}  // namespace fw
