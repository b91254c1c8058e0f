// Operating-system services used by the program.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>

#include "framework/result.h"

namespace platform {

// Hands a URI to the desktop's default handler (GIO). The error is the system's text.
fw::Status open_with_default_handler(std::string_view uri);

// Absolute path of the running executable.
fw::Result<std::string> current_exe_path();

struct HttpResponse {
    long status = 0;
    std::string body;         // at most `max_body` + 1 bytes; empty for a 400-599 answer
    bool over_limit = false;  // the body was longer than `max_body`
};

// A blocking GET that follows no redirect and sets no header or TLS option of its own.
// Proxies come only from HTTP_PROXY, HTTPS_PROXY, ALL_PROXY and NO_PROXY, in either case.
// An answer with a status from 400 to 599 is not read past its headers.
fw::Result<HttpResponse> http_get(const std::string& url, std::size_t max_body,
                                  long timeout_seconds);

}  // namespace platform
