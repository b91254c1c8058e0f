// The configuration record of the application, built once at start-up.
#pragma once

#include "framework/context.h"

namespace config {

inline constexpr const char* APP_ACL_MANIFEST = "__app-acl__";

// The policy of the local pages: their own origin only, data: images, and the IPC endpoints.
std::string content_security_policy_text();

// The complete configuration record, built once on the configuration thread.
fw::AppContext build_context(const fw::AssetTable& assets);

}  // namespace config
