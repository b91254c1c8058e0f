#include "desktop/navigation_policy.h"

#include <cstdio>

#include "config/product.h"
#include "framework/local_origins.h"
#include "platform/platform.h"
#include "startup_updates/update_check.h"

namespace desktop {

namespace {

bool has_user_info(const fw::Url& url) {
    return !url.username.empty() || url.password.has_value();
}

// The custom-scheme form, or the http/https form, of the local page origin, with no port.
bool is_local_page_host(const fw::Url& url) {
    if (url.port)
        return false;
    if (url.scheme == fw::LOCAL_SCHEME)
        return url.host == fw::LOCAL_HOST;
    if (url.scheme == "http" || url.scheme == "https")
        return url.host == fw::LOCAL_HTTP_HOST;
    return false;
}

bool is_own_local_page(const fw::Url& url, std::string_view path) {
    return is_local_page_host(url) && !has_user_info(url) && url.path == path;
}

}  // namespace

bool is_service_url(const fw::Url& url) {
    // parse_url lower-cases scheme and host and drops the default port 443.
    return url.scheme == "https" && url.host == config::SERVICE_HOST && !url.port &&
           !has_user_info(url);
}

bool is_openable_external(const fw::Url& url) {
    bool scheme_ok = url.scheme == "http" || url.scheme == "https" || url.scheme == "mailto";
    return scheme_ok && !has_user_info(url);
}

void open_in_system_browser(const fw::Url& url) {
    if (!is_openable_external(url))
        return;
    fw::Status opened = platform::open_with_default_handler(url.href);
    if (!opened) {
        std::fprintf(stderr, "Could not open the system browser: %s\n", opened.error().c_str());
    }
}

bool main_navigation_hook(const fw::Url& url) {
    if (is_service_url(url))
        return true;
    open_in_system_browser(url);
    return false;
}

void main_new_window_hook(const fw::Url& url) {
    open_in_system_browser(url);
}

void deny_new_window_hook(const fw::Url&) {}

bool update_navigation_hook(const fw::Url& url) {
    return is_own_local_page(url, "/update.html");
}

bool about_navigation_hook(const fw::Url& url) {
    return is_own_local_page(url, "/about.html");
}

bool downloads_navigation_hook(const fw::Url& url) {
    // Unlike the other local windows, user information is not examined here.
    return is_local_page_host(url) && url.path == "/download-status.html";
}

void main_page_load_hook(const fw::Webview& webview, const fw::Url& url, fw::PageLoadEvent event) {
    if (event != fw::PageLoadEvent::Finished)
        return;
    if (!is_service_url(url))
        return;
    startup_updates::start_update_check(webview.app);
    if (std::optional<fw::Window> launcher = fw::get_webview_window(webview.app, "launcher")) {
        (void)fw::hide_window(*launcher);
    }
}

}  // namespace desktop
