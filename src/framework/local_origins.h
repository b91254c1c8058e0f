// Where the framework serves the embedded local pages, and its IPC endpoints.
#pragma once

#include <array>
#include <string_view>

namespace fw {

// The framework's own URI scheme and its local host name: local pages live at
// "marindel://localhost/<path>".
inline constexpr std::string_view LOCAL_SCHEME = "marindel";
inline constexpr std::string_view LOCAL_HOST = "localhost";
// The host name of the http and https forms of the local origin.
inline constexpr std::string_view LOCAL_HTTP_HOST = "marindel.localhost";

// The three origin forms at which local pages may be served.
inline constexpr std::array<std::string_view, 3> LOCAL_PAGE_ORIGINS = {
    "marindel://localhost",
    "http://marindel.localhost",
    "https://marindel.localhost",
};

// Page command calls travel as requests to this scheme ("ipc://localhost/<command>").
inline constexpr std::string_view IPC_SCHEME = "ipc";
inline constexpr std::string_view IPC_HTTP_ORIGIN = "http://ipc.localhost";

bool is_local_page_origin(std::string_view origin);

}  // namespace fw
