// Product constants. The version and the service's origin come from the build (the CMake
// project version and TALVERIN_SERVICE_ORIGIN); nothing here repeats them.
#pragma once

#include <string_view>

#define TALVERIN_PRODUCT_NAME "Talverin Marindel Edition"

namespace config {

inline constexpr std::string_view PRODUCT_NAME = TALVERIN_PRODUCT_NAME;
inline constexpr std::string_view DESKTOP_VERSION = TALVERIN_DESKTOP_VERSION;
// PRODUCT_NAME, a blank, U+00B7 MIDDLE DOT, a blank, "v" and the version.
inline constexpr std::string_view WINDOW_TITLE =
    TALVERIN_PRODUCT_NAME " \u00B7 v" TALVERIN_DESKTOP_VERSION;
inline constexpr std::string_view PRODUCT_DESCRIPTION = TALVERIN_PRODUCT_NAME " desktop client";
inline constexpr std::string_view PACKAGE_NAME = "talverin-marindel-desktop";
inline constexpr std::string_view IDENTIFIER = "de.talverin.marindel";

// The chat service: https, its host, the default port, no user information.
inline constexpr std::string_view SERVICE_ORIGIN = TALVERIN_SERVICE_ORIGIN;
inline constexpr std::string_view SERVICE_HOST = TALVERIN_SERVICE_HOST;
inline constexpr std::string_view SERVICE_APP_PATH = "/app";
inline constexpr std::string_view DOWNLOAD_PAGE_PATH = "/download";

}  // namespace config
