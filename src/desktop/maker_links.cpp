#include "desktop/maker_links.h"

#include "platform/platform.h"

namespace desktop {

std::optional<AboutLink> parse_about_link(std::string_view target) {
    if (target == "website")
        return AboutLink::Website;
    if (target == "support")
        return AboutLink::Support;
    if (target == "facebook")
        return AboutLink::Facebook;
    return std::nullopt;
}

fw::Status about_link_url(AboutLink target) {
    switch (target) {
        case AboutLink::Website:
            return platform::open_with_default_handler(MAKER_SITE_URL);
        case AboutLink::Support:
            return platform::open_with_default_handler(MAKER_CONTACT_URL);
        case AboutLink::Facebook:
            return platform::open_with_default_handler(MAKER_SOCIAL_URL);
    }
    return fw::Error{"Unknown link"};
}

}  // namespace desktop
