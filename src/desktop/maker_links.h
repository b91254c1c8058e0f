#pragma once

#include <optional>
#include <string_view>

#include "framework/result.h"

namespace desktop {

inline constexpr std::string_view MAKER_SITE_URL = "https://ostravane.de";
inline constexpr std::string_view MAKER_CONTACT_URL = "https://ostravane.de/site/contact";
inline constexpr std::string_view MAKER_SOCIAL_URL =
    "https://www.facebook.com/profile.php?id=61571483920516";
inline constexpr std::string_view MAKER_DOMAIN = "ostravane.de";

enum class AboutLink { Website, Support, Facebook };

// The link target named by a page, compared exactly; none for any other text.
std::optional<AboutLink> parse_about_link(std::string_view target);

// Opens one of the maker's addresses with the system's default handler.
fw::Status about_link_url(AboutLink target);

}  // namespace desktop
