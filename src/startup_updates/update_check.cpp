#include "startup_updates/update_check.h"

#include <cstdio>
#include <stdexcept>
#include <thread>

#include "common/utf8.h"
#include "config/product.h"
#include "desktop/navigation_policy.h"
#include "platform/platform.h"
#include "startup_updates/update_state.h"
#include "update_policy/update_policy.h"

namespace startup_updates {

namespace {

std::string download_page_url() {
    return std::string(config::SERVICE_ORIGIN) + std::string(config::DOWNLOAD_PAGE_PATH);
}

void store_version(const fw::AppHandle& app, const std::string& version) {
    UpdateState& state = fw::get_managed_state<UpdateState>(app);
    auto slot = state.available_version.lock();
    if (slot.poisoned()) {
        // Fatal to this thread only: it ends here with nothing stored and no window.
        throw std::runtime_error("update state lock poisoned");
    }
    *slot = version;
}

}  // namespace

void open_update_prompt(const fw::AppHandle& app) {
    fw::WebviewWindowBuilder b =
        fw::new_webview_window_builder(app, "update", fw::WindowUrl::local("update.html"));
    fw::set_window_title(b, std::string(config::PRODUCT_NAME));
    fw::set_inner_size(b, UPDATE_WIDTH, UPDATE_HEIGHT);
    fw::set_window_resizable(b, false);
    fw::set_window_centered(b, true);
    fw::set_navigation_handler(b, desktop::update_navigation_hook);
    fw::set_new_window_handler(b, desktop::deny_new_window_hook);

    std::optional<fw::Window> main = fw::get_webview_window(app, "main");
    if (!main)
        return;
    if (!fw::set_window_parent(b, *main))
        return;
    (void)fw::build_webview_window(std::move(b));
}

std::optional<std::string> version_offered(long status, std::string_view body, bool over_limit) {
    if (status >= 400 && status <= 599)
        return std::nullopt;
    if (over_limit || body.size() > UPDATE_PAGE_LIMIT)
        return std::nullopt;
    if (!common::is_valid_utf8(body))
        return std::nullopt;
    return update_policy::newest_version(body, update_policy::INSTALLER_SUFFIX,
                                         config::DESKTOP_VERSION);
}

static void check_for_update(const fw::AppHandle& app) {
    fw::Result<platform::HttpResponse> response =
        platform::http_get(download_page_url(), UPDATE_PAGE_LIMIT, UPDATE_TIMEOUT_SECONDS);
    if (!response)
        return;
    std::optional<std::string> version =
        version_offered(response->status, response->body, response->over_limit);
    response = fw::Error{""};  // the page is not needed any more
    if (!version)
        return;
    store_version(app, *version);
    open_update_prompt(app);
}

void run_update_check(fw::AppHandle app) {
    try {
        check_for_update(app);
    } catch (const std::exception& e) {
        std::fprintf(stderr, "update check failed: %s\n", e.what());
    }
}

void start_update_check(const fw::AppHandle& app) {
    UpdateState& state = fw::get_managed_state<UpdateState>(app);
    if (state.check_started.exchange(true))
        return;
    std::thread(run_update_check, fw::clone_app_handle(app)).detach();
}

}  // namespace startup_updates
