// Reading and answering requests of our URI schemes (local pages and command calls): the
// request's host, and a complete in-memory response. Runs on the user-interface thread.
#pragma once

#include <webkit2/webkit2.h>

#include <string>
#include <utility>
#include <vector>

namespace fw::gtk_backend {

// The host of the request's URI, "" when it has none or does not parse.
std::string scheme_request_host(WebKitURISchemeRequest* request);

using HeaderList = std::vector<std::pair<std::string, std::string>>;

// Finishes `request` with the status, the content type, the extra headers and the body.
void finish_scheme_request(WebKitURISchemeRequest* request, int status,
                           const std::string& content_type, const HeaderList& headers,
                           std::string body);

}  // namespace fw::gtk_backend
