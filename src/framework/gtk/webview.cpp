// A window's webview: the scripts every page gets, and the engine's signals turned into the
// window's hooks.
#include <string>
#include <string_view>

#include "framework/local_origins.h"
#include "framework/trace.h"
#include "gtk_runtime.h"
#include "signal_glue.h"

namespace fw::gtk_backend {

namespace {

// The engine asks before every navigation of every frame and before using every response;
// navigation.cpp sorts out which of them are the main frame's, for the navigation hook.
// New-window requests go to the new-window hook and are always refused; the engine then
// opens nothing itself.
gboolean on_decide_policy(const SignalTarget& target, WebKitWebView* webview,
                          WebKitPolicyDecision* decision, WebKitPolicyDecisionType type) {
    GtkRuntime& runtime = *target.runtime;
    if (type == WEBKIT_POLICY_DECISION_TYPE_RESPONSE)
        return decide_response(runtime, target.label, WEBKIT_RESPONSE_POLICY_DECISION(decision));
    if (type == WEBKIT_POLICY_DECISION_TYPE_NAVIGATION_ACTION) {
        return decide_navigation(runtime, target.label, webview,
                                 WEBKIT_NAVIGATION_POLICY_DECISION(decision));
    }
    WebKitNavigationAction* action = webkit_navigation_policy_decision_get_navigation_action(
        WEBKIT_NAVIGATION_POLICY_DECISION(decision));
    runtime.on_new_window(target.label, request_uri(action));
    webkit_policy_decision_ignore(decision);
    return TRUE;
}

// A failed main-frame load may be one the hook has not heard of yet; when the hook blocks
// it, the page stays as it was instead of giving way to the engine's error page; otherwise a
// window that retries its start page hears of it. Either way the load did not finish: its
// end is not reported as a finished page.
gboolean on_load_failed(const SignalTarget& target, WebKitWebView*, WebKitLoadEvent event,
                        gchar* uri, GError* error) {
    NativeWindow* window = target.runtime->native_window(target.label);
    if (window != nullptr)
        window->load_failed = true;
    if (hook_blocks_failed_load(*target.runtime, target.label, event, uri, error))
        return TRUE;
    if (window == nullptr)
        return FALSE;
    if (engine_shows_error_page(error))
        window->page_in_place = false;
    retry_after_failed_load(*window, error);
    return FALSE;
}

}  // namespace

// Documents of these schemes always come with a status from their server or handler.
static bool has_status(const char* uri) {
    GCharPtr scheme(g_uri_parse_scheme(uri));
    if (!scheme)
        return false;
    std::string_view name(scheme.get());
    return name == "http" || name == "https" || name == LOCAL_SCHEME || name == IPC_SCHEME;
}

// The engine's error page stands at the failed load's address, but came from no server:
// its main resource has no status.
bool shows_error_page(WebKitWebView* webview, const char* uri) {
    if (!has_status(uri))
        return false;
    WebKitWebResource* resource = webkit_web_view_get_main_resource(webview);
    WebKitURIResponse* response =
        resource != nullptr ? webkit_web_resource_get_response(resource) : nullptr;
    return response == nullptr || webkit_uri_response_get_status_code(response) == 0;
}

namespace {

// Only a page that really loaded is a finished page: neither a failed load's end nor the
// error page the engine then shows.
bool finished_a_page(NativeWindow* window, WebKitWebView* webview, const char* uri) {
    if (window == nullptr || window->load_failed)
        return false;
    return uri != nullptr && !shows_error_page(webview, uri);
}

// What main shows from its commit on is the new document: a page of the window's unless the
// window refused it or it is the engine's error page (whose load commits too).
void note_committed_page(NativeWindow* window, WebKitWebView* webview) {
    if (window == nullptr)
        return;
    const char* uri = webkit_web_view_get_uri(webview);
    window->page_in_place =
        uri != nullptr && !window->page_refused && !shows_error_page(webview, uri);
}

// window.open and friends: the hook hears of it, and no webview is ever created for it.
GtkWidget* on_create(const SignalTarget& target, WebKitWebView*, WebKitNavigationAction* action) {
    target.runtime->on_new_window(target.label, request_uri(action));
    return nullptr;
}

const char* load_event_name(WebKitLoadEvent event) {
    switch (event) {
        case WEBKIT_LOAD_STARTED:
            return "page load started";
        case WEBKIT_LOAD_REDIRECTED:
            return "page load redirected";
        case WEBKIT_LOAD_COMMITTED:
            return "page load committed";
        case WEBKIT_LOAD_FINISHED:
            return "page load finished";
    }
    return "page load";
}

// A page loaded: the window's retry and any waiting return are over when it is a page the
// window keeps, and the page-load hook hears of it.
void page_finished(GtkRuntime& runtime, NativeWindow& window, const std::string& uri) {
    retry_after_page_loaded(window);
    if (hook_allowed(window.navigation, uri))
        runtime.drop_waiting_return(window.label());
    runtime.on_page_load(window.label(), uri, PageLoadEvent::Finished);
}

// One finished load, judged once it has finished.
struct ContentCheck {
    GtkRuntime* runtime;
    std::string label;
    unsigned load_serial;
    std::string uri;
};

// The window the check is about, while it is still at that load.
NativeWindow* checked_window(const ContentCheck& check) {
    NativeWindow* window = check.runtime->native_window(check.label);
    // The window went, or has started another load since.
    if (window == nullptr || window->closing || window->load_serial != check.load_serial)
        return nullptr;
    return window;
}

void on_content(GObject* resource, GAsyncResult* result, gpointer data) {
    std::unique_ptr<ContentCheck> check(static_cast<ContentCheck*>(data));
    gsize length = 0;
    GError* failure = nullptr;
    GCharPtr content(reinterpret_cast<gchar*>(webkit_web_resource_get_data_finish(
        WEBKIT_WEB_RESOURCE(resource), result, &length, &failure)));
    GErrorPtr error(failure);
    bool page = !error && holds_a_page(reinterpret_cast<guchar*>(content.get()), length);
    guarded("the check of a finished page", [&check, page] {
        NativeWindow* window = checked_window(*check);
        if (window == nullptr)
            return;
        if (!page) {
            retry_after_empty_page(*window);
            return;
        }
        page_finished(*check->runtime, *window, check->uri);
    });
}

// A body of some bytes is a page. Only without one is the document itself read: the engine
// gives an answer cut short in its headers, or an empty one, a lone NUL byte.
void on_body_size(const ContentCheck& check, gint64 size) {
    NativeWindow* window = checked_window(check);
    if (window == nullptr)
        return;
    WebKitWebResource* resource = webkit_web_view_get_main_resource(window->webview());
    if (size > 0 || resource == nullptr) {
        page_finished(*check.runtime, *window, check.uri);
        return;
    }
    webkit_web_resource_get_data(resource, nullptr, on_content, new ContentCheck(check));
}

// A window that retries its start page takes a finished load from a server for a page only
// once something of the page arrived; the others, and documents of no server (about:blank),
// take the engine's word.
void judge_finished_load(GtkRuntime& runtime, NativeWindow& window, WebKitWebView* webview,
                         const std::string& uri) {
    WebKitWebResource* resource = webkit_web_view_get_main_resource(webview);
    if (!window.retry || resource == nullptr || !has_status(uri.c_str())) {
        page_finished(runtime, window, uri);
        return;
    }
    ContentCheck check{&runtime, window.label(), window.load_serial, uri};
    ask_body_size(webview, [check](gint64 size) { on_body_size(check, size); });
}

void on_load_changed(const SignalTarget& target, WebKitWebView* webview, WebKitLoadEvent event) {
    trace_moment(load_event_name(event), target.label);
    if (event == WEBKIT_LOAD_COMMITTED) {
        judge_committed_page(*target.runtime, target.label, webview);
        note_committed_page(target.runtime->native_window(target.label), webview);
        return;
    }
    if (event != WEBKIT_LOAD_STARTED && event != WEBKIT_LOAD_FINISHED)
        return;
    NativeWindow* window = target.runtime->native_window(target.label);
    const char* uri = webkit_web_view_get_uri(webview);
    if (event == WEBKIT_LOAD_STARTED) {
        if (window != nullptr) {
            window->load_failed = false;
            window->page_refused = false;
            ++window->load_serial;
        }
        target.runtime->on_page_load(target.label, uri != nullptr ? uri : "",
                                     PageLoadEvent::Started);
        return;
    }
    if (!finished_a_page(window, webview, uri))
        return;
    judge_finished_load(*target.runtime, *window, webview, uri);
}

// No page gets a device, a location, notifications or any other permission.
gboolean on_permission_request(WebKitWebView*, WebKitPermissionRequest* request, gpointer) {
    webkit_permission_request_deny(request);
    return TRUE;
}

// The page closing its own window is a close request like the user's, unless the program
// keeps the window's fate out of its page's hands.
void on_close(const SignalTarget& target, WebKitWebView*) {
    NativeWindow* window = target.runtime->native_window(target.label);
    if (window == nullptr || !window->closable_by_page)
        return;
    target.runtime->request_window_close(target.label, true);
}

void add_script(WebKitUserContentManager* content, const std::string& source,
                WebKitUserContentInjectedFrames frames) {
    UserScriptPtr script(webkit_user_script_new(
        source.c_str(), frames, WEBKIT_USER_SCRIPT_INJECT_AT_DOCUMENT_START, nullptr, nullptr));
    webkit_user_content_manager_add_script(content, script.get());
}

void connect_hooks(GtkRuntime& runtime, WebKitWebView* webview, const std::string& label) {
    SignalTarget target{&runtime, label};
    connect_signal(webview, "decide-policy", &on_decide_policy, target);
    connect_signal(webview, "create", &on_create, target);
    connect_signal(webview, "load-changed", &on_load_changed, target);
    connect_signal(webview, "load-failed", &on_load_failed, target);
    connect_signal(webview, "close", &on_close, target);
    watch_lost_pages(runtime, webview, label);
    g_signal_connect(webview, "permission-request", G_CALLBACK(on_permission_request), nullptr);
}

// A related view shares the spare's web process and takes its web context from it.
WebKitWebView* new_webview(WebKitWebContext* context, WebKitUserContentManager* content,
                           WebKitSettings* settings, WebKitWebView* spare) {
    if (spare != nullptr) {
        return WEBKIT_WEB_VIEW(g_object_new(WEBKIT_TYPE_WEB_VIEW, "related-view", spare,
                                            "user-content-manager", content, "settings", settings,
                                            nullptr));
    }
    return WEBKIT_WEB_VIEW(g_object_new(WEBKIT_TYPE_WEB_VIEW, "web-context", context,
                                        "user-content-manager", content, "settings", settings,
                                        nullptr));
}

}  // namespace

// Without compositing the engine paints every page into one software surface. Composited
// layers cost a web process about 75 MB more with a software renderer (and GL set-up time
// with any), and the pages we show gain nothing from them: a window is one document, WebGL
// and 3D transforms are still drawn, only without layers of their own.
GObjectPtr<WebKitSettings> new_webview_settings() {
    GObjectPtr<WebKitSettings> settings = adopt(webkit_settings_new());
    webkit_settings_set_hardware_acceleration_policy(settings.get(),
                                                     WEBKIT_HARDWARE_ACCELERATION_POLICY_NEVER);
    return settings;
}

WebKitWebView* create_webview(GtkRuntime& runtime, const WebviewWindowBuilder& builder,
                              const std::vector<std::string>& page_scripts) {
    auto content = adopt(webkit_user_content_manager_new());
    // The page API first, in every frame, so that the window's own scripts can use it.
    for (const std::string& source : page_scripts) {
        add_script(content.get(), source, WEBKIT_USER_CONTENT_INJECT_ALL_FRAMES);
    }
    for (const std::string& source : builder.initialization_scripts) {
        add_script(content.get(), source, WEBKIT_USER_CONTENT_INJECT_TOP_FRAME);
    }
    watch_main_frame_activations(runtime, content.get(), builder.label);
    GObjectPtr<WebKitSettings> settings = new_webview_settings();
    // A remote page takes over the web process started for it ahead of time, if any; the
    // spare's page goes, so the window still has a web process of its own.
    GObjectPtr<WebKitWebView> spare;
    if (builder.url.kind == WindowUrl::Kind::External)
        spare = runtime.take_spare_webview();
    auto* webview = new_webview(runtime.web_context(), content.get(), settings.get(), spare.get());
    if (spare)
        runtime.release_spare_webview(std::move(spare));
    connect_hooks(runtime, webview, builder.label);
    trace_moment("webview created", builder.label);
    return webview;
}

}  // namespace fw::gtk_backend
