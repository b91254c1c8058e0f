// Product constants, and the service's (config/service.h). The names, the version and the
// maker's domain come from the build (the top CMakeLists.txt and the CMake project version);
// nothing here repeats them. Constant tables of texts that hold the name (menu items, window
// titles) join TALVERIN_PRODUCT_NAME, the build's definition, as a string literal.
#pragma once

#include <string_view>

#include "config/service.h"

namespace config {

inline constexpr std::string_view PRODUCT_NAME = TALVERIN_PRODUCT_NAME;
inline constexpr std::string_view DESKTOP_VERSION = TALVERIN_DESKTOP_VERSION;
// PRODUCT_NAME, a blank, U+00B7 MIDDLE DOT, a blank, "v" and the version.
inline constexpr std::string_view WINDOW_TITLE =
    TALVERIN_PRODUCT_NAME " \u00B7 v" TALVERIN_DESKTOP_VERSION;
inline constexpr std::string_view PRODUCT_DESCRIPTION = TALVERIN_PRODUCT_DESCRIPTION;
inline constexpr std::string_view PACKAGE_NAME = TALVERIN_PACKAGE_NAME;
inline constexpr std::string_view IDENTIFIER = TALVERIN_IDENTIFIER;

// The maker: its web domain, its site's root, its contact page and its page on Facebook.
inline constexpr std::string_view MAKER_DOMAIN = TALVERIN_MAKER_DOMAIN;
inline constexpr std::string_view MAKER_SITE_URL = "https://" TALVERIN_MAKER_DOMAIN;
inline constexpr std::string_view MAKER_CONTACT_URL =
    "https://" TALVERIN_MAKER_DOMAIN "/site/contact";
inline constexpr std::string_view MAKER_SOCIAL_URL =
    "https://www.facebook.com/profile.php?id=61571483920516";

}  // namespace config
