// Our URI schemes (local pages and command calls): registering a scheme's server, reading a
// request's host, and a complete in-memory response. Runs on the user-interface thread.
#pragma once

#include <webkit2/webkit2.h>

#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace fw::gtk_backend {

class GtkRuntime;

// Serves one request of a scheme: answers it, or keeps a reference to answer it later.
using SchemeServer = void (*)(GtkRuntime& runtime, WebKitURISchemeRequest* request);

// Sends the requests of `scheme` to `serve`, with the guard every C callback runs under.
void register_scheme(GtkRuntime& runtime, WebKitWebContext* context, std::string_view scheme,
                     SchemeServer serve);

// The host of the request's URI, "" when it has none or does not parse.
std::string scheme_request_host(WebKitURISchemeRequest* request);

using HeaderList = std::vector<std::pair<std::string, std::string>>;

// Finishes `request` with the status, the content type, the extra headers and the body.
void finish_scheme_request(WebKitURISchemeRequest* request, int status,
                           const std::string& content_type, const HeaderList& headers,
                           std::string body);

}  // namespace fw::gtk_backend
