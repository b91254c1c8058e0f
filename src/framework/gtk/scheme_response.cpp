// Registering, reading and answering requests of our URI schemes.
#include "scheme_response.h"

#include <string>

#include "gobject_ptr.h"
#include "signal_glue.h"

namespace fw::gtk_backend {

namespace {

// Owned by the web context from registration on, and deleted by its release function.
struct SchemeRegistration {
    GtkRuntime* runtime = nullptr;
    SchemeServer serve = nullptr;
    std::string where;
};

void on_scheme_request(WebKitURISchemeRequest* request, gpointer data) {
    auto* registration = static_cast<SchemeRegistration*>(data);
    // Runs the server under guarded, so an exception ends the process instead of unwinding through
    // WebKit.
    guarded(registration->where.c_str(),
            [&] { registration->serve(*registration->runtime, request); });
}

}  // namespace

void register_scheme(GtkRuntime& runtime, WebKitWebContext* context, std::string_view scheme,
                     SchemeServer serve) {
    std::string name(scheme);
    // The label is built once here and only used in the fatal report.
    auto* registration = new SchemeRegistration{&runtime, serve, "the \"" + name + "\" scheme"};
    auto release = [](gpointer data) { delete static_cast<SchemeRegistration*>(data); };
    // WebKit calls `release` when it drops the registration, which frees the record.
    webkit_web_context_register_uri_scheme(context, name.c_str(), on_scheme_request, registration,
                                           release);
}

std::string scheme_request_host(WebKitURISchemeRequest* request) {
    GUriPtr uri(
        g_uri_parse(webkit_uri_scheme_request_get_uri(request), G_URI_FLAGS_ENCODED, nullptr));
    if (!uri)
        return {};
    const char* host = g_uri_get_host(uri.get());
    return host != nullptr ? host : "";
}

void finish_scheme_request(WebKitURISchemeRequest* request, int status,
                           const std::string& content_type, const HeaderList& headers,
                           std::string body) {
    // The size is read before the move, since the move leaves `body` empty.
    auto size = static_cast<gint64>(body.size());
    // The bytes take the text over, so the body is copied once at most.
    auto* text = new std::string(std::move(body));
    // The heap string lives as long as the bytes. Its free function deletes it when the last
    // reference to the bytes goes, wherever the stream or response still holds one.
    GBytesPtr bytes(g_bytes_new_with_free_func(
        text->data(), text->size(), [](gpointer p) { delete static_cast<std::string*>(p); }, text));
    auto stream = adopt(g_memory_input_stream_new_from_bytes(bytes.get()));
    auto response = adopt(webkit_uri_scheme_response_new(stream.get(), size));
    webkit_uri_scheme_response_set_status(response.get(), static_cast<guint>(status), nullptr);
    webkit_uri_scheme_response_set_content_type(response.get(), content_type.c_str());
    // The response takes over the header set.
    SoupMessageHeaders* extra = soup_message_headers_new(SOUP_MESSAGE_HEADERS_RESPONSE);
    for (const auto& [name, value] : headers) {
        soup_message_headers_append(extra, name.c_str(), value.c_str());
    }
    webkit_uri_scheme_response_set_http_headers(response.get(), extra);
    // Hands the response to WebKit, which completes the request.
    webkit_uri_scheme_request_finish_with_response(request, response.get());
}

}  // namespace fw::gtk_backend
