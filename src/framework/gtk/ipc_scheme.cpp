// Page command calls: the page API script POSTs them to ipc://localhost/<command>. Who is
// calling comes from the engine alone: the window from the webview that sent the request,
// the origin from the request's Origin header, which the engine sets for the calling frame
// and no page script can write. The body carries only the command's arguments; it is read
// only for a call that passed the access check, without blocking, and up to a limit.
// Everything here runs on the user-interface thread.
#include <array>
#include <memory>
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

// A body sent as text is the arguments' JSON text, kept as text even when it does not parse
// (a lone surrogate escape, say), so that the page hears what is wrong with it; a binary body,
// which fetch sends without a content type, is a byte payload.
std::variant<std::string, Bytes> call_arguments(WebKitURISchemeRequest* request, std::string body) {
    if (has_content_type(request))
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

// The command name from the request's path. A path too long to hold a name within the limit,
// even fully escaped, is not unescaped at all: the access check refuses it for its length.
Result<std::string> command_name(WebKitURISchemeRequest* request) {
    const char* path = webkit_uri_scheme_request_get_path(request);
    if (path == nullptr || path[0] != '/' || path[1] == '\0')
        return Error{"invalid command call"};
    std::string_view escaped(path + 1);
    if (escaped.size() > 3 * MAX_COMMAND_NAME)
        return command_name_too_long();
    GCharPtr name(g_uri_unescape_string(path + 1, nullptr));
    if (!name)
        return Error{"invalid command call"};
    return std::string(name.get());
}

bool addressed_to_us(WebKitURISchemeRequest* request) {
    return scheme_request_host(request) == LOCAL_HOST;
}

// A call's arguments, read from the request body a chunk at a time as the main loop finds
// it ready, so that no body ever holds the user-interface thread; reading stops at the limit.
struct BodyRead {
    GtkRuntime* runtime = nullptr;
    RequestRef request;
    GObjectPtr<GInputStream> stream;
    IncomingCall call;
    std::string body;
    std::array<char, 16384> chunk{};
};

void read_next_chunk(std::unique_ptr<BodyRead> read);

void finish_read(std::unique_ptr<BodyRead> read) {
    read->call.arguments = call_arguments(read->request.get(), std::move(read->body));
    read->runtime->on_page_call(std::move(read->call));
}

void on_chunk(GObject* source, GAsyncResult* result, gpointer data) {
    std::unique_ptr<BodyRead> read(static_cast<BodyRead*>(data));
    guarded("a page command call", [&] {
        gssize n = g_input_stream_read_finish(G_INPUT_STREAM(source), result, nullptr);
        if (n < 0) {
            read->call.deliver(Error{"the arguments of the call could not be read"});
            return;
        }
        if (n == 0) {
            finish_read(std::move(read));
            return;
        }
        if (read->body.size() + static_cast<size_t>(n) > MAX_CALL_ARGUMENTS) {
            read->call.deliver(call_arguments_too_large(read->call.command));
            return;
        }
        read->body.append(read->chunk.data(), static_cast<size_t>(n));
        read_next_chunk(std::move(read));
    });
}

void read_next_chunk(std::unique_ptr<BodyRead> read) {
    BodyRead* raw = read.release();
    g_input_stream_read_async(raw->stream.get(), raw->chunk.data(), raw->chunk.size(),
                              G_PRIORITY_DEFAULT, nullptr, on_chunk, raw);
}

void read_arguments(GtkRuntime& runtime, WebKitURISchemeRequest* request, IncomingCall call) {
    auto read = std::make_unique<BodyRead>();
    read->runtime = &runtime;
    read->request = keep(request);
    read->stream = adopt(webkit_uri_scheme_request_get_http_body(request));
    read->call = std::move(call);
    if (!read->stream) {
        finish_read(std::move(read));
        return;
    }
    read_next_chunk(std::move(read));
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
    if (!addressed_to_us(request)) {
        answer(request, origin, Error{"invalid command call"});
        return;
    }
    Result<std::string> command = command_name(request);
    if (!command) {
        answer(request, origin, Error{command.error()});
        return;
    }
    std::optional<std::string> label =
        runtime.label_of(webkit_uri_scheme_request_get_web_view(request));
    if (!label) {
        answer(request, origin, Error{"the calling webview belongs to no window"});
        return;
    }

    IncomingCall call;
    call.command = std::move(command.value());
    call.window_label = *label;
    call.webview_label = *label;
    call.origin = origin;
    call.url = calling_url(request, origin);
    call.deliver = [kept = keep(request), origin](InvokeAnswer result) {
        answer(kept.get(), origin, result);
    };
    // Who calls what is judged first: a call that may not go on never has its body read.
    Status admitted = runtime.admit_page_call(call);
    if (!admitted) {
        call.deliver(Error{admitted.error()});
        return;
    }
    read_arguments(runtime, request, std::move(call));
}

}  // namespace

void register_ipc_scheme(GtkRuntime& runtime, WebKitWebContext* context) {
    register_scheme(runtime, context, IPC_SCHEME, &handle);
}

}  // namespace fw::gtk_backend
