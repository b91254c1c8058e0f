// What each window may show, and where links that leave it go.
#pragma once

#include "framework/app.h"

namespace desktop {

// https on the service's host, default port, no user name or password.
bool is_service_url(const fw::Url& url);
// http, https or mailto without user name or password.
bool is_openable_external(const fw::Url& url);
// Hands a checked URL to the system's default handler; a failure is reported on stderr.
void open_in_system_browser(const fw::Url& url);

bool main_navigation_hook(const fw::Url& url);
void main_new_window_hook(const fw::Url& url);
void deny_new_window_hook(const fw::Url& url);

bool update_navigation_hook(const fw::Url& url);
bool about_navigation_hook(const fw::Url& url);
bool downloads_navigation_hook(const fw::Url& url);

void main_page_load_hook(const fw::Webview& webview, const fw::Url& url, fw::PageLoadEvent event);

}  // namespace desktop
