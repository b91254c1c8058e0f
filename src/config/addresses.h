// Pure tests and builders of the program's addresses: the service, the pages a window may show,
// and what may go to the system browser. No effects; the hooks that act on them live beside
// each window's builder.
#pragma once

#include <string>
#include <string_view>

#include "framework/url.h"

namespace config {

// https on the service's host, default port, no user name or password.
bool is_service_url(const fw::Url& url);

// http, https or mailto without user name or password.
bool is_openable_external(const fw::Url& url);

// The custom-scheme form, or the http/https form, of the local page origin, with no port.
bool is_local_page_host(const fw::Url& url);

// The local page at exactly `path` ("/update.html"), without user information; any query or
// fragment.
bool is_local_page(const fw::Url& url, std::string_view path);

// SERVICE_ORIGIN + DOWNLOAD_PAGE_PATH: where installers are offered.
std::string download_page_url();

}  // namespace config
