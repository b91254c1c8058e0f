// What "main" may show, and where links that leave it go. The hooks run on the
// user-interface thread when the engine asks.
#pragma once

#include "desktop/main_window.h"
#include "framework/app.h"

namespace desktop {

// Hands a checked URL to the system's default handler; a failure is reported on stderr.
void open_in_system_browser(const fw::Url& url);

bool main_navigation_hook(const fw::Url& url);
void main_new_window_hook(const fw::Url& url);

// A finished service page hides the launcher and tells the wiring (add_ons.service_page_loaded).
void main_page_load_hook(const MainWindowAddOns& add_ons, const fw::Webview& webview,
                         const fw::Url& url, fw::PageLoadEvent event);

}  // namespace desktop
