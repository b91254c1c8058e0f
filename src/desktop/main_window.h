#pragma once

#include <optional>
#include <string>

#include "framework/app.h"

namespace desktop {

inline constexpr double MAIN_WIDTH = 1180, MAIN_HEIGHT = 820;
inline constexpr double MAIN_MIN_WIDTH = 420, MAIN_MIN_HEIGHT = 560;

// The body of connect: under the connect lock, creates "main" on the service's application
// page, or brings it back and loads that page again.
fw::Status open_main_window(const fw::AppHandle& app, const std::optional<std::string>& language);

// SERVICE_ORIGIN + SERVICE_APP_PATH, parsed.
fw::Url application_page_url();

}  // namespace desktop
