// The program's own permissions and which window holds each.
#include "config/permissions.h"

#include <stdexcept>

#include "config/context.h"
#include "config/window_labels.h"

namespace config {

namespace {

// Only the allowed list is filled; the program's own permissions never deny.
fw::Permission permission(std::string id, std::vector<std::string> commands) {
    fw::Permission p;
    p.identifier = std::move(id);
    p.allowed_commands = std::move(commands);
    return p;
}

// Labels are matched literally; a pattern character would silently widen a grant.
std::string label_pattern(const std::string& label) {
    // Rejects an empty label and any glob character: "about" passes, while "win*" throws
    // std::invalid_argument.
    if (label.empty() || label.find_first_of("*?[]{}\\") != std::string::npos) {
        throw std::invalid_argument("invalid window label pattern: " + label);
    }
    return label;
}

}  // namespace

fw::PermissionSet app_acl_manifest() {
    fw::PermissionSet set;
    // Keyed by each permission's identifier, the ids that window_permissions refers to.
    auto add = [&](fw::Permission p) { set.permissions.emplace(p.identifier, std::move(p)); };
    // Five permissions; window_permissions decides which window holds each one.
    add(permission("allow-about", {"about_info", "open_about_link", "close_about"}));
    add(permission("allow-connect", {"connect"}));
    add(permission("allow-download-notifications",
                   {"downloads_ready", "hide_downloads", "reveal_download"}));
    add(permission("allow-launcher-language", {"launcher_language"}));
    add(permission("allow-update-prompt",
                   {"update_info", "open_update_downloads", "dismiss_update"}));
    return set;
}

const std::vector<WindowPermissions>& window_permissions() {
    // Built once, on the first call; the language makes this static's initialisation thread-safe.
    static const std::vector<WindowPermissions> table = {
        {labels::LAUNCHER, {"allow-connect", "allow-launcher-language"}},
        {labels::ABOUT, {"allow-about"}},
        {labels::UPDATE, {"allow-update-prompt"}},
        {labels::DOWNLOADS, {"allow-download-notifications"}},
    };
    return table;
}

fw::CommandAllowList resolve_allow_list(const fw::ManifestTable& manifests) {
    fw::CommandAllowList list;
    // at() throws std::out_of_range if the manifest is absent, so build_context must enter it
    // before calling this.
    const fw::PermissionSet& own = manifests.at(APP_ACL_MANIFEST);
    for (const WindowPermissions& window : window_permissions()) {
        for (const char* id : window.permissions) {
            // Each listed id must exist in the program's manifest, or at() throws.
            const fw::Permission& p = own.permissions.at(id);
            for (const std::string& command : p.allowed_commands) {
                fw::CommandGrant grant;
                grant.origin_kind = fw::OriginKind::Local;
                // There is one grant per command and window, for local pages only. For example,
                // "connect" and "launcher_language" each get a grant with the single pattern
                // "launcher".
                grant.window_label_patterns.push_back(label_pattern(window.window_label));
                list.allowed_commands[command].push_back(std::move(grant));
            }
        }
    }
    return list;
}

}  // namespace config
