// A blocking HTTP GET with libcurl, for the update check's thread; proxies from the
// environment as chosen by proxy_env.
#include <curl/curl.h>

#include <memory>
#include <mutex>
#include <string>

#include "platform/platform.h"
#include "platform/proxy_env.h"

namespace platform {
namespace {

void init_curl_once() {
    static std::once_flag once;
    std::call_once(once, [] { curl_global_init(CURL_GLOBAL_DEFAULT); });
}

struct EasyDeleter {
    void operator()(CURL* easy) const { curl_easy_cleanup(easy); }
};
struct UrlDeleter {
    void operator()(CURLU* url) const { curl_url_cleanup(url); }
};

struct BodySink {
    CURL* easy = nullptr;
    std::string body;
    size_t keep = 0;  // max_body + 1: one byte past the limit proves the body is too long
    bool over_limit = false;
    bool error_status = false;  // stopped at the headers of a 400-599 answer
};

bool is_error_status(long status) {
    return status >= 400 && status <= 599;
}

// At the end of each header block: an error answer is left there, before its body. (An
// interim 1xx block is followed by the final answer's own.)
size_t read_header(char* data, size_t size, size_t count, void* user) {
    auto* sink = static_cast<BodySink*>(user);
    size_t length = size * count;
    bool block_ends = length == 2 && data[0] == '\r' && data[1] == '\n';
    if (!block_ends)
        return length;
    long status = 0;
    curl_easy_getinfo(sink->easy, CURLINFO_RESPONSE_CODE, &status);
    if (!is_error_status(status))
        return length;
    sink->error_status = true;
    return 0;
}

size_t write_body(char* data, size_t size, size_t count, void* user) {
    auto* sink = static_cast<BodySink*>(user);
    size_t length = size * count;
    size_t room = sink->keep - sink->body.size();
    if (length <= room) {
        sink->body.append(data, length);
        return length;
    }
    sink->body.append(data, room);
    sink->over_limit = true;
    return CURL_WRITEFUNC_ERROR;
}

std::string url_part(CURLU* url, CURLUPart part) {
    char* value = nullptr;
    if (curl_url_get(url, part, &value, 0) != CURLUE_OK || value == nullptr) {
        return "";
    }
    std::string text = value;
    curl_free(value);
    return text;
}

// The proxy for this URL, decided here so that libcurl reads no environment variable itself:
// on its own it would ignore upper-case HTTP_PROXY.
fw::Result<std::string> proxy_for(const std::string& address) {
    std::unique_ptr<CURLU, UrlDeleter> url(curl_url());
    if (!url || curl_url_set(url.get(), CURLUPART_URL, address.c_str(), 0) != CURLUE_OK) {
        return fw::Error{"invalid URL: " + address};
    }
    return choose_proxy(url_part(url.get(), CURLUPART_SCHEME), url_part(url.get(), CURLUPART_HOST),
                        process_env);
}

std::string describe(CURLcode code, const char* detail) {
    std::string text = curl_easy_strerror(code);
    if (detail != nullptr && *detail != '\0') {
        text += ": ";
        text += detail;
    }
    return text;
}

}  // namespace

fw::Result<HttpResponse> http_get(const std::string& url, std::size_t max_body,
                                  long timeout_seconds) {
    init_curl_once();
    fw::Result<std::string> proxy = proxy_for(url);
    if (!proxy) {
        return proxy.failure();
    }
    std::unique_ptr<CURL, EasyDeleter> easy(curl_easy_init());
    if (!easy) {
        return fw::Error{"cannot create an HTTP client"};
    }
    BodySink sink;
    sink.easy = easy.get();
    sink.keep = max_body + 1;
    char detail[CURL_ERROR_SIZE] = {};
    CURL* h = easy.get();
    curl_easy_setopt(h, CURLOPT_URL, url.c_str());
    curl_easy_setopt(h, CURLOPT_PROTOCOLS_STR, "http,https");
    curl_easy_setopt(h, CURLOPT_FOLLOWLOCATION, 0L);
    curl_easy_setopt(h, CURLOPT_TIMEOUT, timeout_seconds);
    curl_easy_setopt(h, CURLOPT_NOSIGNAL, 1L);
    curl_easy_setopt(h, CURLOPT_PROXY, proxy->c_str());
    curl_easy_setopt(h, CURLOPT_NOPROXY, "");
    curl_easy_setopt(h, CURLOPT_ERRORBUFFER, detail);
    curl_easy_setopt(h, CURLOPT_WRITEFUNCTION, write_body);
    curl_easy_setopt(h, CURLOPT_WRITEDATA, &sink);
    curl_easy_setopt(h, CURLOPT_HEADERFUNCTION, read_header);
    curl_easy_setopt(h, CURLOPT_HEADERDATA, &sink);

    CURLcode code = curl_easy_perform(h);
    bool stopped_on_purpose = sink.over_limit || sink.error_status;
    if (code != CURLE_OK && !(code == CURLE_WRITE_ERROR && stopped_on_purpose)) {
        return fw::Error{describe(code, detail)};
    }
    HttpResponse response;
    curl_easy_getinfo(h, CURLINFO_RESPONSE_CODE, &response.status);
    response.body = std::move(sink.body);
    response.over_limit = sink.over_limit;
    return response;
}

}  // namespace platform
