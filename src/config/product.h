// Product constants fixed at build time.
#pragma once

#include <string_view>

namespace config {

inline constexpr std::string_view PRODUCT_NAME = "Talverin Marindel Edition";
inline constexpr std::string_view DESKTOP_VERSION = "0.2.0";
// PRODUCT_NAME, a blank, U+00B7 MIDDLE DOT, a blank, "v" and the version.
inline constexpr std::string_view WINDOW_TITLE = "Talverin Marindel Edition \u00B7 v0.2.0";
inline constexpr std::string_view PRODUCT_DESCRIPTION = "Talverin Marindel Edition desktop client";
inline constexpr std::string_view PACKAGE_NAME = "talverin-marindel-desktop";
inline constexpr std::string_view IDENTIFIER = "de.talverin.marindel";

// The chat service: https, its host, the default port, no user information.
inline constexpr std::string_view SERVICE_ORIGIN = TALVERIN_SERVICE_ORIGIN;
inline constexpr std::string_view SERVICE_HOST = TALVERIN_SERVICE_HOST;
inline constexpr std::string_view SERVICE_APP_PATH = "/app";
inline constexpr std::string_view DOWNLOAD_PAGE_PATH = "/download";

}  // namespace config
