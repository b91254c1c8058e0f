// Serves the embedded local pages at marindel://localhost/<path>.
#include <string>

#include "framework/assets.h"
#include "framework/local_origins.h"
#include "gtk_runtime.h"
#include "scheme_response.h"

namespace fw::gtk_backend {

namespace {

// Both a foreign host and a path the page server does not serve get this same plain-text 404, so
// the page cannot tell the two cases apart.
void answer_not_found(WebKitURISchemeRequest* request) {
    finish_scheme_request(request, 404, "text/plain; charset=utf-8", {}, "Not Found");
}

void serve(GtkRuntime& runtime, WebKitURISchemeRequest* request) {
    // Only requests for LOCAL_HOST are served; any other host under this scheme is answered as not
    // found before the path is looked at.
    if (scheme_request_host(request) != LOCAL_HOST) {
        answer_not_found(request);
        return;
    }
    // The path still carries its percent-escapes; the page server decodes it itself.
    const char* path = webkit_uri_scheme_request_get_path(request);
    std::optional<ServedAsset> served =
        serve_local_request(runtime.assets(), runtime.security_policy(), path ? path : "");
    if (!served) {
        answer_not_found(request);
        return;
    }
    // The Content-Security-Policy header is sent only when the served asset carries one; otherwise
    // the 200 answer has no extra headers.
    HeaderList headers;
    if (served->content_security_policy) {
        headers.emplace_back("Content-Security-Policy", *served->content_security_policy);
    }
    finish_scheme_request(request, 200, served->mime_type, headers, std::move(served->bytes));
}

}  // namespace

void register_local_scheme(GtkRuntime& runtime, WebKitWebContext* context) {
    // Every request of LOCAL_SCHEME on this context reaches serve together with the runtime, whose
    // assets and security policy it reads.
    register_scheme(runtime, context, LOCAL_SCHEME, &serve);
}

}  // namespace fw::gtk_backend
