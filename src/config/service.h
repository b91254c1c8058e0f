// The chat service the program shows: its origin is fixed at build time
// (TALVERIN_SERVICE_ORIGIN), its paths here.
#pragma once

#include <string_view>

namespace config {

// https, the service's host, the default port, no user information.
inline constexpr std::string_view SERVICE_ORIGIN = TALVERIN_SERVICE_ORIGIN;
inline constexpr std::string_view SERVICE_HOST = TALVERIN_SERVICE_HOST;
inline constexpr std::string_view SERVICE_APP_PATH = "/app";
inline constexpr std::string_view DOWNLOAD_PAGE_PATH = "/download";

}  // namespace config
