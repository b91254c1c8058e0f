// The maker's three addresses as the About page and the Help menu name them. Runs on the
// user-interface thread.
#pragma once

#include <string_view>

#include "framework/result.h"

namespace desktop {

// Opens the address that `target` names ("website", "support" or "facebook", compared exactly)
// with the system's default handler. Fails with "Unknown link" for any other text, opening
// nothing, or with the handler's error text.
fw::Status about_link_url(std::string_view target);

}  // namespace desktop
