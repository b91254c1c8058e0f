// The hooks of the download status window.
#include "download_notifications/status_window_hooks.h"

#include "config/addresses.h"

namespace download_notifications {

bool downloads_navigation_hook(const fw::Url& url) {
    return config::is_local_page_host(url) && url.path == "/download-status.html";
}

}  // namespace download_notifications
