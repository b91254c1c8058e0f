// Page command calls: the page API script POSTs them to ipc://localhost/<command>. Who is
// calling comes from the engine alone: the window from the webview that sent the request,
// the origin from the request's Origin header, which the engine sets for the calling frame
// and no page script can write. The body carries only the command's arguments.
#include <memory>
#include <nlohmann/json.hpp>
#include <string>

#include "framework/local_origins.h"
#include "framework/url.h"
#include "gtk_runtime.h"
#include "scheme_response.h"
#include "signal_glue.h"

namespace fw::gtk_backend {

namespace {

using RequestRef = std::shared_ptr<WebKitURISchemeRequest>;

RequestRef keep(WebKitURISchemeRequest* request) {
    g_object_ref(request);
    return RequestRef(request, [](WebKitURISchemeRequest* r) { g_object_unref(r); });
}

std::string header(WebKitURISchemeRequest* request, const char* name) {
    SoupMessageHeaders* headers = webkit_uri_scheme_request_get_http_headers(request);
    if (headers == nullptr)
        return {};
    const char* value = soup_message_headers_get_one(headers, name);
    return value != nullptr ? value : "";
}

bool has_content_type(WebKitURISchemeRequest* request) {
    SoupMessageHeaders* headers = webkit_uri_scheme_request_get_http_headers(request);
    return headers != nullptr && soup_message_headers_get_content_type(headers, nullptr) != nullptr;
}

// The answer may be read by the calling frame only: the origin it came from is echoed.
HeaderList cors_headers(const std::string& origin) {
    HeaderList headers{{"Cache-Control", "no-store"}};
    if (!origin.empty())
        headers.emplace_back("Access-Control-Allow-Origin", origin);
    return headers;
}

void answer(WebKitURISchemeRequest* request, const std::string& origin,
            const InvokeAnswer& result) {
    if (result) {
        finish_scheme_request(request, 200, "application/json", cors_headers(origin),
                              result.value());
        return;
    }
    finish_scheme_request(request, 400, "text/plain; charset=utf-8", cors_headers(origin),
                          result.error());
}

// The page script never needs a preflight, but a page using fetch itself may trigger one.
void answer_preflight(WebKitURISchemeRequest* request, const std::string& origin) {
    HeaderList headers = cors_headers(origin);
    headers.emplace_back("Access-Control-Allow-Methods", "POST");
    headers.emplace_back("Access-Control-Allow-Headers", "Content-Type");
    finish_scheme_request(request, 204, "text/plain", headers, "");
}

std::string read_body(WebKitURISchemeRequest* request) {
    auto stream = adopt(webkit_uri_scheme_request_get_http_body(request));
    std::string body;
    if (!stream)
        return body;
    char buffer[16384];
    for (;;) {
        gssize n = g_input_stream_read(stream.get(), buffer, sizeof buffer, nullptr, nullptr);
        if (n <= 0)
            break;
        body.append(buffer, static_cast<size_t>(n));
    }
    return body;
}

// JSON text sent as text is the arguments object; anything else (a binary body, which
// fetch sends without a content type, or text that is not JSON) is a byte payload.
std::variant<std::string, Bytes> call_arguments(WebKitURISchemeRequest* request, std::string body) {
    if (has_content_type(request) && nlohmann::json::accept(body))
        return body;
    return Bytes{std::vector<uint8_t>(body.begin(), body.end())};
}

std::string origin_of(const std::string& url) {
    std::optional<Url> parsed = parse_url(url);
    return parsed ? url_origin(*parsed) : std::string();
}

// The calling frame's address, as far as the engine knows it: the webview's page when the
// call comes from its origin, else the request's Referer when that has the calling origin.
// A page can choose its Referer among the addresses of its own origin, so the address is
// never more trustworthy than the origin itself.
std::string calling_url(WebKitURISchemeRequest* request, const std::string& origin) {
    if (origin.empty())
        return {};
    WebKitWebView* webview = webkit_uri_scheme_request_get_web_view(request);
    const char* page = webview != nullptr ? webkit_web_view_get_uri(webview) : nullptr;
    if (page != nullptr && origin_of(page) == origin)
        return page;
    std::string referer = header(request, "Referer");
    if (!referer.empty() && origin_of(referer) == origin)
        return referer;
    return {};
}

std::optional<std::string> command_name(WebKitURISchemeRequest* request) {
    const char* path = webkit_uri_scheme_request_get_path(request);
    if (path == nullptr || path[0] != '/' || path[1] == '\0')
        return std::nullopt;
    GCharPtr name(g_uri_unescape_string(path + 1, nullptr));
    if (!name)
        return std::nullopt;
    return std::string(name.get());
}

bool addressed_to_us(WebKitURISchemeRequest* request) {
    return scheme_request_host(request) == LOCAL_HOST;
}

void handle(GtkRuntime& runtime, WebKitURISchemeRequest* request) {
    // No Origin header: not a call a page made with the page API; the access check then
    // sees an empty origin, which no grant admits.
    std::string origin = header(request, "Origin");
    const char* method = webkit_uri_scheme_request_get_http_method(request);
    if (method != nullptr && g_strcmp0(method, "OPTIONS") == 0) {
        answer_preflight(request, origin);
        return;
    }
    std::optional<std::string> command = command_name(request);
    if (!addressed_to_us(request) || !command) {
        answer(request, origin, Error{"invalid command call"});
        return;
    }
    std::optional<std::string> label =
        runtime.label_of(webkit_uri_scheme_request_get_web_view(request));
    if (!label) {
        answer(request, origin, Error{"the calling webview belongs to no window"});
        return;
    }

    IncomingCall call;
    call.command = *command;
    call.arguments = call_arguments(request, read_body(request));
    call.window_label = *label;
    call.webview_label = *label;
    call.origin = origin;
    call.url = calling_url(request, origin);
    call.deliver = [kept = keep(request), origin](InvokeAnswer result) {
        answer(kept.get(), origin, result);
    };
    runtime.on_page_call(std::move(call));
}

void on_ipc_request(WebKitURISchemeRequest* request, gpointer data) {
    guarded("a page command call", [&] { handle(*static_cast<GtkRuntime*>(data), request); });
}

}  // namespace

void register_ipc_scheme(GtkRuntime& runtime, WebKitWebContext* context) {
    std::string scheme(IPC_SCHEME);
    webkit_web_context_register_uri_scheme(context, scheme.c_str(), on_ipc_request, &runtime,
                                           nullptr);
}

}  // namespace fw::gtk_backend
