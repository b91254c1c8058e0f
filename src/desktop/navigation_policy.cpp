// The hooks of "main": the effects (system browser, hiding the launcher) over the
// pure address tests of config/addresses.
#include "desktop/navigation_policy.h"

#include <cstdio>

#include "config/addresses.h"
#include "config/window_labels.h"
#include "platform/platform.h"

namespace desktop {

// A URL that fails is_openable_external is dropped silently, with nothing opened and nothing
// printed. Only a failure of the default handler reaches stderr.
void open_in_system_browser(const fw::Url& url) {
    if (!config::is_openable_external(url))
        return;
    fw::Status opened = platform::open_with_default_handler(url.href);
    if (!opened) {
        std::fprintf(stderr, "Could not open the system browser: %s\n", opened.error().c_str());
    }
}

// Returns true only for service URLs, so main only ever shows the service. Any other address goes
// to the system browser, if it is openable, and false keeps it out of main.
bool main_navigation_hook(const fw::Url& url) {
    if (config::is_service_url(url))
        return true;
    open_in_system_browser(url);
    return false;
}

// A page's request for a new window never makes one inside the program; every such URL takes the
// same checked path to the system browser.
void main_new_window_hook(const fw::Url& url) {
    open_in_system_browser(url);
}

void main_page_load_hook(const MainWindowAddOns& add_ons, const fw::Webview& webview,
                         const fw::Url& url, fw::PageLoadEvent event) {
    // Only a finished load of a service URL counts. An external page, or a load that has not
    // finished, leaves the launcher as it is.
    if (event != fw::PageLoadEvent::Finished)
        return;
    if (!config::is_service_url(url))
        return;
    // The add-on runs before the launcher is hidden, and a missing add-on does not stop the hide.
    if (add_ons.service_page_loaded)
        add_ons.service_page_loaded(webview.app);
    if (std::optional<fw::Window> launcher =
            fw::get_webview_window(webview.app, config::labels::LAUNCHER)) {
        (void)fw::hide_window(*launcher);
    }
}

}  // namespace desktop
