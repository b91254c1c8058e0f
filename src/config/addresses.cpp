// Pure address tests and the download page's address.
#include "config/addresses.h"

#include "config/service.h"
#include "framework/local_origins.h"

namespace config {

namespace {

// A password counts even when empty, since only its presence is tested.
bool has_user_info(const fw::Url& url) {
    return !url.username.empty() || url.password.has_value();
}

}  // namespace

// All four conditions must hold. Any port still set after parsing refuses the URL.
bool is_service_url(const fw::Url& url) {
    // parse_url lower-cases scheme and host and drops the default port 443.
    return url.scheme == "https" && url.host == SERVICE_HOST && !url.port && !has_user_info(url);
}

bool is_openable_external(const fw::Url& url) {
    bool scheme_ok = url.scheme == "http" || url.scheme == "https" || url.scheme == "mailto";
    return scheme_ok && !has_user_info(url);
}

// Any explicit port refuses. The custom scheme and the http/https forms are matched against
// different host constants, and every other scheme is refused.
bool is_local_page_host(const fw::Url& url) {
    if (url.port)
        return false;
    if (url.scheme == fw::LOCAL_SCHEME)
        return url.host == fw::LOCAL_HOST;
    if (url.scheme == "http" || url.scheme == "https")
        return url.host == fw::LOCAL_HTTP_HOST;
    return false;
}

bool is_local_page(const fw::Url& url, std::string_view path) {
    return is_local_page_host(url) && !has_user_info(url) && url.path == path;
}

// Plain concatenation, with no separator added between origin and path.
std::string download_page_url() {
    return std::string(SERVICE_ORIGIN) + std::string(DOWNLOAD_PAGE_PATH);
}

}  // namespace config
