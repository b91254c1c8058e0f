// The hooks of the download status window.
#include "download_notifications/status_window_hooks.h"

#include "config/addresses.h"
#include "download_notifications/download_registry.h"

namespace download_notifications {

bool downloads_navigation_hook(const fw::Url& url) {
    return config::is_local_page_host(url) && url.path == "/download-status.html";
}

void downloads_page_lost_hook(const fw::Webview& webview) {
    downloads_page_lost(webview.app);
}

}  // namespace download_notifications
