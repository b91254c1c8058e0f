// Answering a request of one of our URI schemes with a complete in-memory response.
#pragma once

#include <webkit2/webkit2.h>

#include <string>
#include <utility>
#include <vector>

namespace fw::gtk_backend {

using HeaderList = std::vector<std::pair<std::string, std::string>>;

// Finishes `request` with the status, the content type, the extra headers and the body.
void finish_scheme_request(WebKitURISchemeRequest* request, int status,
                           const std::string& content_type, const HeaderList& headers,
                           std::string body);

}  // namespace fw::gtk_backend
