// The program's own permissions: which window may call which of its commands.
#pragma once

#include "framework/acl.h"

namespace config {

// The program's own manifest: five permissions over the eleven commands.
fw::PermissionSet app_acl_manifest();

// Which window holds which of the program's permissions.
struct WindowPermissions {
    const char* window_label;
    std::vector<const char*> permissions;
};
const std::vector<WindowPermissions>& window_permissions();

// The resolved grants: each command, from its one window, from local pages only. Fails when
// a window label cannot serve as a label pattern.
fw::CommandAllowList resolve_allow_list(const fw::ManifestTable& manifests);

}  // namespace config
