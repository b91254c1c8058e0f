// The free functions of the application's API: builder setters, window operations and
// application start-up, each handed to the runtime.
#include "app.h"

#include <cstdlib>

#include "local_origins.h"
#include "runtime.h"
#include "trace.h"

namespace fw {

// ---- window builder ----

std::string window_start_url(const WindowUrl& url) {
    if (url.kind == WindowUrl::Kind::External)
        return url.value;
    std::string_view path = url.value;
    if (path.starts_with('/'))
        path.remove_prefix(1);
    return std::string(LOCAL_SCHEME) + "://" + std::string(LOCAL_HOST) + "/" + std::string(path);
}

// Other fields keep the defaults of WebviewWindowBuilder; the setters below only store into the
// builder, and nothing reaches the runtime before build_webview_window.
WebviewWindowBuilder new_webview_window_builder(const AppHandle& app, std::string label,
                                                WindowUrl url) {
    WebviewWindowBuilder b;
    b.app = app;
    b.label = std::move(label);
    b.url = std::move(url);
    return b;
}

void set_window_title(WebviewWindowBuilder& b, std::string title) {
    b.title = std::move(title);
}
void set_inner_size(WebviewWindowBuilder& b, double width, double height) {
    b.inner_size = LogicalSize{width, height};
}
void set_min_inner_size(WebviewWindowBuilder& b, double width, double height) {
    b.min_inner_size = LogicalSize{width, height};
}
void set_window_centered(WebviewWindowBuilder& b, bool centered) {
    b.centered = centered;
}
void set_window_resizable(WebviewWindowBuilder& b, bool resizable) {
    b.resizable = resizable;
}
void set_window_visible(WebviewWindowBuilder& b, bool visible) {
    b.visible = visible;
}
void set_window_decorations(WebviewWindowBuilder& b, bool decorations) {
    b.decorations = decorations;
}
void set_window_skip_taskbar(WebviewWindowBuilder& b, bool skip) {
    b.skip_taskbar = skip;
}
void set_window_focused(WebviewWindowBuilder& b, bool focused) {
    b.focused = focused;
}
void set_window_closable_by_page(WebviewWindowBuilder& b, bool closable) {
    b.closable_by_page = closable;
}
void set_window_retries_start_page(WebviewWindowBuilder& b, bool retries) {
    b.retries_start_page = retries;
}
void set_window_reload_keys(WebviewWindowBuilder& b, bool reload_keys) {
    b.reload_keys = reload_keys;
}

// The owner is checked only now and stored by label; a missing runtime counts as a missing window.
Status set_window_parent(WebviewWindowBuilder& b, const Window& parent) {
    if (!parent.app.runtime || !parent.app.runtime->has_window(parent.label)) {
        return window_not_found(parent.label);
    }
    b.parent = parent.label;
    return success();
}

void set_window_menu(WebviewWindowBuilder& b, Menu menu) {
    b.menu = std::move(menu);
}
void add_initialization_script(WebviewWindowBuilder& b, std::string script) {
    b.initialization_scripts.push_back(std::move(script));
}
void set_navigation_handler(WebviewWindowBuilder& b, NavigationHandler h) {
    b.on_navigation = std::move(h);
}
void set_new_window_handler(WebviewWindowBuilder& b, NewWindowHandler h) {
    b.on_new_window = std::move(h);
}
void set_page_load_handler(WebviewWindowBuilder& b, PageLoadHandler h) {
    b.on_page_load = std::move(h);
}
void set_download_handler(WebviewWindowBuilder& b, DownloadHandler h) {
    b.on_download = std::move(h);
}
void set_menu_event_handler(WebviewWindowBuilder& b, MenuEventHandler h) {
    b.on_menu_event = std::move(h);
}
void set_page_lost_handler(WebviewWindowBuilder& b, PageLostHandler h) {
    b.on_page_lost = std::move(h);
}

// The local copy keeps the runtime alive for the call while the builder that also owns it is moved
// into build_window.
Result<Window> build_webview_window(WebviewWindowBuilder builder) {
    std::shared_ptr<Runtime> runtime = builder.app.runtime;
    return runtime->build_window(std::move(builder));
}

// ---- windows ----

std::optional<Window> get_webview_window(const AppHandle& app, std::string_view label) {
    // A Window is only the handle and a label, so it can outlive the window; later calls on it are
    // resolved by label in the runtime.
    if (!app.runtime->has_window(label))
        return std::nullopt;
    return Window{app, std::string(label)};
}

// Each window operation forwards the label to the runtime and returns its status unchanged; no
// check happens here.
Status show_window(const Window& w) {
    return w.app.runtime->show(w.label);
}
Status hide_window(const Window& w) {
    return w.app.runtime->hide(w.label);
}
Status focus_window(const Window& w) {
    return w.app.runtime->focus(w.label);
}
Status close_window(const Window& w) {
    return w.app.runtime->request_close(w.label);
}
Status set_window_position(const Window& w, PhysicalPosition position) {
    return w.app.runtime->set_position(w.label, position);
}
Result<PhysicalPosition> get_inner_position(const Window& w) {
    return w.app.runtime->inner_position(w.label);
}
Result<PhysicalSize> get_inner_size(const Window& w) {
    return w.app.runtime->inner_size(w.label);
}
Result<PhysicalSize> get_outer_size(const Window& w) {
    return w.app.runtime->outer_size(w.label);
}
Status navigate_webview(const Webview& w, const Url& url) {
    return w.app.runtime->navigate(w.label, url);
}
Status evaluate_script(const Webview& w, std::string script) {
    return w.app.runtime->evaluate(w.label, std::move(script));
}
Result<Url> get_webview_url(const Webview& w) {
    return w.app.runtime->url(w.label);
}

// ---- commands ----

void resolve_invoke(const InvokeCall& call, InvokeAnswer answer) {
    // The answer goes through the call's responder, so a copy of the call kept by a callback can
    // answer later.
    call.app.runtime->answer(call.responder, std::move(answer));
}

AppHandle command_app(const InvokeCall& call) {
    return call.app;
}

Result<Window> command_window(const InvokeCall& call) {
    // A window's own webview shares its label; a differing webview label means the call came from
    // some other webview, and the page gets this text as the rejection.
    if (call.webview_label != call.window_label) {
        return Error{"the calling webview is not the webview of a window"};
    }
    return Window{call.app, call.window_label};
}

// ---- application ----

AppBuilder create_app_builder() {
    trace_moment("app builder");
    // The builder holds the runtime from here on; every later setter writes into it directly.
    return AppBuilder{make_runtime()};
}

void set_invoke_handler(AppBuilder& b, InvokeHandler handler) {
    b.runtime->set_invoke_handler(std::move(handler));
}

void add_window_event_listener(AppBuilder& b, WindowEventListener listener) {
    b.runtime->add_window_event_listener(std::move(listener));
}

// The value is stored type-erased under its type index; get_managed_state casts back by the same
// type, so the registered pointer must be of exactly that type.
void register_managed_state_any(AppBuilder& b, std::type_index type, std::shared_ptr<void> value) {
    b.runtime->register_state(type, std::move(value));
}

std::shared_ptr<void> get_managed_state_any(const AppHandle& app, std::type_index type) {
    return app.runtime->state(type);
}

Result<App> build_app(AppBuilder builder, AppContext context) {
    trace_moment("configuration built");
    // On a failed build the runtime's failure is handed back and no App exists; otherwise the App
    // wraps the runtime's handle.
    Status built = builder.runtime->build(std::move(context));
    if (!built)
        return built.failure();
    return App{builder.runtime->handle()};
}

void run_app(App app) {
    // Held in a local for the call; run does not return, and the process ends through exit_app.
    std::shared_ptr<Runtime> runtime = app.handle.runtime;
    runtime->run();
}  // Runtime::run never returns

void exit_app(const AppHandle& app, int code) {
    // The code becomes the process's exit status, as run_app's declaration describes.
    app.runtime->exit(code);
}

}  // namespace fw
