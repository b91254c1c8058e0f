// A web process started ahead of time for the first window on a remote page. User-interface
// thread.
//
// Starting a sandboxed web process takes a good part of a second, which a window on a
// remote page would otherwise spend before its first request. The configured windows load
// local pages, and while they do a spare webview loads about:blank, which starts a web
// process. The first window on a remote page is created as the spare's related view: it
// takes that process over, and the spare is destroyed once the window has started its own
// load, so the window is alone in its process, as every window is. Its history starts
// empty: the spare's about:blank stays with the spare.
#include "framework/trace.h"
#include "gtk_runtime.h"

namespace fw::gtk_backend {

namespace {

// A spare nobody takes within this time is dropped, with its web process.
constexpr guint SPARE_LIFETIME_SECONDS = 60;

void destroy_spare(GObjectPtr<WebKitWebView> spare) {
    gtk_widget_destroy(GTK_WIDGET(spare.get()));
}

gboolean spare_expired(gpointer self) {
    auto* runtime = static_cast<GtkRuntime*>(self);
    GObjectPtr<WebKitWebView> spare = runtime->take_spare_webview();
    if (spare)
        destroy_spare(std::move(spare));
    return G_SOURCE_REMOVE;
}

}  // namespace

void GtkRuntime::prepare_spare_webview() {
    if (spare_webview_)
        return;
    GObjectPtr<WebKitSettings> settings = new_webview_settings();
    spare_webview_ = adopt_floating(WEBKIT_WEB_VIEW(g_object_new(
        WEBKIT_TYPE_WEB_VIEW, "web-context", web_context(), "settings", settings.get(), nullptr)));
    webkit_web_view_load_uri(spare_webview_.get(), "about:blank");
    spare_expiry_ = g_timeout_add_seconds(SPARE_LIFETIME_SECONDS, spare_expired, this);
    trace_moment("spare webview prepared");
}

GObjectPtr<WebKitWebView> GtkRuntime::take_spare_webview() {
    if (spare_expiry_ != 0) {
        g_source_remove(spare_expiry_);
        spare_expiry_ = 0;
    }
    return std::move(spare_webview_);
}

void GtkRuntime::release_spare_webview(GObjectPtr<WebKitWebView> spare) {
    WebKitWebView* raw = spare.release();
    queue([raw] { destroy_spare(adopt(raw)); });
}

}  // namespace fw::gtk_backend
