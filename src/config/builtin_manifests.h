// The framework's catalogue of its built-in commands: ten manifests that the configuration
// carries and no window is granted. Built on the configuration thread.
#pragma once

#include <span>
#include <string>
#include <string_view>

#include "framework/acl.h"

namespace config {

struct BuiltinManifest {
    std::string_view name;                          // "core:window"
    std::span<const std::string_view> commands;     // byte-wise order
    std::span<const std::string_view> default_set;  // members, in stored order
};

// The ten built-in manifests, in byte-wise order of their names.
std::span<const BuiltinManifest> builtin_manifests();

// "allow-" or "deny-" followed by the command's name with every "_" turned into "-".
std::string allow_permission_id(std::string_view command);
std::string deny_permission_id(std::string_view command);

// One manifest as the framework receives it: an allow and a deny permission for each command,
// and its default set.
fw::PermissionSet builtin_permission_set(const BuiltinManifest& manifest);

// Enters all ten manifests into the catalogue, each under its name.
void add_builtin_manifests(fw::ManifestTable& manifests);

}  // namespace config
