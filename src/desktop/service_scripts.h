// The scripts injected into the service page of "main", run in the main frame before the
// page's own scripts.
#pragma once

#include <string>
#include <string_view>

namespace desktop {

extern const std::string_view CLIENT_METADATA_SCRIPT;
extern const std::string_view INSTALL_CONTROLS_SCRIPT;
extern const std::string_view DESKTOP_VERSION_SCRIPT;
extern const std::string_view TRANSLATION_BOUNDS_SCRIPT;
extern const std::string_view LANGUAGE_SCRIPT_TEMPLATE;

// Presets the service's interface language to `code` (one of the six codes) when the
// service has none stored yet.
std::string language_init_script(std::string_view code);

}  // namespace desktop
