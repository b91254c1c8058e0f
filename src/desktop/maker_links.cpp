// The maker's addresses behind the About page's links and the Help menu's Support item.
#include "desktop/maker_links.h"

#include <optional>

#include "config/product.h"
#include "platform/platform.h"

namespace desktop {

namespace {

// Fixed https addresses of the maker: opened as they are, without the external-link check.
std::optional<std::string_view> maker_address(std::string_view target) {
    if (target == "website")
        return config::MAKER_SITE_URL;
    if (target == "support")
        return config::MAKER_CONTACT_URL;
    if (target == "facebook")
        return config::MAKER_SOCIAL_URL;
    return std::nullopt;
}

}  // namespace

fw::Status about_link_url(std::string_view target) {
    std::optional<std::string_view> address = maker_address(target);
    if (!address)
        return fw::Error{"Unknown link"};
    return platform::open_with_default_handler(*address);
}

}  // namespace desktop
