// The hooks of the download status window "downloads".
#pragma once

#include "framework/app.h"
#include "framework/url.h"

namespace download_notifications {

// The status window stays on its own local page; unlike the other local windows, user
// information is not examined.
bool downloads_navigation_hook(const fw::Url& url);

// The status page has gone with its web process (the framework loads it again): the window
// hides, and statuses wait for the fresh page as they did for the first.
void downloads_page_lost_hook(const fw::Webview& webview);

}  // namespace download_notifications
