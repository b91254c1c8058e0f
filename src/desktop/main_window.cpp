// Opening and bringing back the main window; its hooks are in navigation_policy.
#include "desktop/main_window.h"

#include <stdexcept>

#include "config/product.h"
#include "config/stored_language.h"
#include "config/window_labels.h"
#include "desktop/connect_lock.h"
#include "desktop/help_menu.h"
#include "desktop/navigation_policy.h"
#include "desktop/service_scripts.h"

namespace desktop {

namespace {

fw::Status hide_launcher(const fw::AppHandle& app) {
    std::optional<fw::Window> launcher = fw::get_webview_window(app, config::labels::LAUNCHER);
    if (!launcher)
        return fw::success();
    return fw::hide_window(*launcher);
}

fw::Status reshow_main(const fw::AppHandle& app, const fw::Window& main) {
    if (fw::Status s = hide_launcher(app); !s)
        return s;
    if (fw::Status s = fw::show_window(main); !s)
        return s;
    if (fw::Status s = fw::focus_window(main); !s)
        return s;
    return fw::navigate_webview(main, application_page_url());
}

fw::WebviewWindowBuilder main_window_builder(const fw::AppHandle& app,
                                             const std::optional<std::string>& language,
                                             const MainWindowAddOns& add_ons) {
    fw::Menu menu = build_help_menu(language);

    fw::WebviewWindowBuilder b = fw::new_webview_window_builder(
        app, config::labels::MAIN, fw::WindowUrl::external(application_page_url()));
    fw::set_window_title(b, std::string(config::WINDOW_TITLE));
    fw::set_inner_size(b, MAIN_WIDTH, MAIN_HEIGHT);
    fw::set_min_inner_size(b, MAIN_MIN_WIDTH, MAIN_MIN_HEIGHT);
    // Only the user's close and the program's own end it: closing main ends the program, and
    // the service page is not to decide that with window.close().
    fw::set_window_closable_by_page(b, false);
    // Main is the one window on a remote service: it finds its way back by itself when the
    // service cannot be reached, and the user can reload it. The local pages cannot fail so.
    fw::set_window_retries_start_page(b, true);
    fw::set_window_reload_keys(b, true);
    fw::add_initialization_script(b, std::string(CLIENT_METADATA_SCRIPT));
    fw::add_initialization_script(b, std::string(INSTALL_CONTROLS_SCRIPT));
    fw::add_initialization_script(b, std::string(DESKTOP_VERSION_SCRIPT));
    fw::add_initialization_script(b, std::string(TRANSLATION_BOUNDS_SCRIPT));
    if (language)
        fw::add_initialization_script(b, language_init_script(*language));
    fw::set_navigation_handler(b, main_navigation_hook);
    fw::set_new_window_handler(b, main_new_window_hook);
    if (add_ons.download_hook)
        fw::set_download_handler(b, add_ons.download_hook);
    fw::set_page_load_handler(
        b, [add_ons](const fw::Webview& webview, const fw::Url& url, fw::PageLoadEvent event) {
            main_page_load_hook(add_ons, webview, url, event);
        });
    fw::set_window_menu(b, std::move(menu));
    fw::set_menu_event_handler(b, handle_menu_event);
    return b;
}

fw::Status create_main(const fw::AppHandle& app, const std::optional<std::string>& language,
                       const MainWindowAddOns& add_ons) {
    fw::Result<fw::Window> main =
        fw::build_webview_window(main_window_builder(app, language, add_ons));
    if (!main)
        return main.failure();
    if (add_ons.create_status_window) {
        if (fw::Status s = add_ons.create_status_window(app, main.value()); !s)
            return s;
    }
    return hide_launcher(app);
}

}  // namespace

fw::Url application_page_url() {
    std::string text = std::string(config::SERVICE_ORIGIN) + std::string(config::SERVICE_APP_PATH);
    std::optional<fw::Url> url = fw::parse_url(text);
    // A fixed address of the build; it always parses.
    if (!url)
        throw std::logic_error("the application page address does not parse");
    return *url;
}

fw::Status open_main_window(const fw::AppHandle& app, const std::optional<std::string>& language,
                            const MainWindowAddOns& add_ons) {
    ConnectLock& lock = fw::get_managed_state<ConnectLock>(app);
    auto guard = lock.mutex.lock();
    if (guard.poisoned())
        return fw::Error{fw::POISONED_LOCK_TEXT};

    std::optional<std::string> resolved = language ? language : config::read_launcher_language();
    if (resolved && !config::is_language_code(*resolved))
        return fw::Error{"Unsupported language"};

    if (std::optional<fw::Window> main = fw::get_webview_window(app, config::labels::MAIN)) {
        return reshow_main(app, *main);
    }
    return create_main(app, resolved, add_ons);
}

}  // namespace desktop
