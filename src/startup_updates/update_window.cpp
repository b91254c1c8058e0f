// The update prompt's window: its builder and its hooks.
#include "startup_updates/update_window.h"

#include "config/addresses.h"
#include "config/local_window_hooks.h"
#include "config/product.h"
#include "config/window_labels.h"

namespace startup_updates {

void open_update_prompt(const fw::AppHandle& app) {
    // Fixed-size, centred window on the local update.html. Its navigation is held by
    // update_navigation_hook and new windows are denied. build_over_main builds it over "main".
    fw::WebviewWindowBuilder b = fw::new_webview_window_builder(
        app, config::labels::UPDATE, fw::WindowUrl::local("update.html"));
    fw::set_window_title(b, std::string(config::PRODUCT_NAME));
    fw::set_inner_size(b, UPDATE_WIDTH, UPDATE_HEIGHT);
    fw::set_window_resizable(b, false);
    fw::set_window_centered(b, true);
    fw::set_navigation_handler(b, update_navigation_hook);
    fw::set_new_window_handler(b, config::deny_new_window_hook);
    config::build_over_main(app, std::move(b));
}

bool update_navigation_hook(const fw::Url& url) {
    // Accepts only the local page at "/update.html", as judged by config::is_local_page.
    return config::is_local_page(url, "/update.html");
}

}  // namespace startup_updates
