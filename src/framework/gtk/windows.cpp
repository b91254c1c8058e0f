// Top-level windows: creation from the builder, the window operations and the window events.
#include <gdk/gdkwayland.h>

#include <algorithm>
#include <cmath>
#include <string>

#include "framework/trace.h"
#include "gtk_runtime.h"
#include "signal_glue.h"

namespace fw::gtk_backend {

namespace {

int logical(double pixels) {
    return static_cast<int>(std::lround(pixels));
}

int scale_of(GtkWindow* window) {
    return gtk_widget_get_scale_factor(GTK_WIDGET(window));
}

gboolean on_delete_event(const SignalTarget& target, GtkWidget*, GdkEvent*) {
    target.runtime->request_window_close(target.label, false);
    // Closing is ours to do, after the listener has had its say.
    return TRUE;
}

void on_destroy(const SignalTarget& target, GtkWidget* widget) {
    target.runtime->window_destroyed(target.label, GTK_WINDOW(widget));
}

gboolean on_configure(const SignalTarget& target, GtkWidget* widget, GdkEventConfigure* event) {
    NativeWindow* window = target.runtime->native_window(target.label);
    if (window == nullptr || GTK_WIDGET(window->window()) != widget)
        return FALSE;
    GdkRectangle now{event->x, event->y, event->width, event->height};
    std::optional<GdkRectangle> before = window->last_geometry;
    window->last_geometry = now;
    if (!before)
        return FALSE;
    if (before->x != now.x || before->y != now.y)
        target.runtime->on_window_event(target.label, WindowEventKind::Moved);
    if (before->width != now.width || before->height != now.height)
        target.runtime->on_window_event(target.label, WindowEventKind::Resized);
    return FALSE;
}

gboolean on_focus_in(const SignalTarget& target, GtkWidget*, GdkEventFocus*) {
    target.runtime->on_window_event(target.label, WindowEventKind::Focused);
    return FALSE;
}

gboolean on_focus_out(const SignalTarget& target, GtkWidget*, GdkEventFocus*) {
    target.runtime->on_window_event(target.label, WindowEventKind::Unfocused);
    return FALSE;
}

void on_scale_changed(const SignalTarget& target, GObject*, GParamSpec*) {
    target.runtime->on_window_event(target.label, WindowEventKind::ScaleFactorChanged);
}

void connect_window_events(GtkRuntime& runtime, GtkWidget* window, const std::string& label) {
    SignalTarget target{&runtime, label};
    connect_signal(window, "delete-event", &on_delete_event, target);
    connect_signal(window, "destroy", &on_destroy, target);
    connect_signal(window, "configure-event", &on_configure, target);
    connect_signal(window, "focus-in-event", &on_focus_in, target);
    connect_signal(window, "focus-out-event", &on_focus_out, target);
    connect_signal(window, "notify::scale-factor", &on_scale_changed, target);
}

void apply_geometry(GtkWindow* window, GtkWidget* content, const WebviewWindowBuilder& b) {
    if (b.inner_size) {
        int width = logical(b.inner_size->width);
        int height = logical(b.inner_size->height);
        gtk_window_set_default_size(window, width, height);
        // A fixed-size window takes the size its content asks for, not the default size.
        if (!b.resizable)
            gtk_widget_set_size_request(content, width, height);
    }
    if (b.min_inner_size) {
        GdkGeometry hints{};
        hints.min_width = logical(b.min_inner_size->width);
        hints.min_height = logical(b.min_inner_size->height);
        gtk_window_set_geometry_hints(window, nullptr, &hints, GDK_HINT_MIN_SIZE);
    }
    if (b.centered)
        gtk_window_set_position(window, GTK_WIN_POS_CENTER);
}

void apply_style(GtkWindow* window, const WebviewWindowBuilder& b) {
    gtk_window_set_title(window, b.title.c_str());
    gtk_window_set_resizable(window, b.resizable ? TRUE : FALSE);
    gtk_window_set_decorated(window, b.decorations ? TRUE : FALSE);
    gtk_window_set_skip_taskbar_hint(window, b.skip_taskbar ? TRUE : FALSE);
    gtk_window_set_focus_on_map(window, b.focused ? TRUE : FALSE);
}

// Wayland lets no toplevel place itself: its move requests are ignored. A small frameless
// window that takes no focus and has no taskbar entry of its own is a status panel of its
// owner, so there it becomes a popup of the owner, which GTK maps as a surface placed relative
// to the owner's. X11 keeps a toplevel of its own.
bool rides_on_owner(GtkWindow* owner, const WebviewWindowBuilder& b) {
    if (b.decorations || b.focused || !b.skip_taskbar)
        return false;
    return GDK_IS_WAYLAND_DISPLAY(gtk_widget_get_display(GTK_WIDGET(owner)));
}

// Where the window reports its client area to be, in logical pixels.
GdkPoint logical_origin(GtkWindow* window) {
    GdkPoint origin{0, 0};
    GdkWindow* surface = gtk_widget_get_window(GTK_WIDGET(window));
    if (surface != nullptr) {
        gdk_window_get_origin(surface, &origin.x, &origin.y);
    } else {
        gtk_window_get_position(window, &origin.x, &origin.y);
    }
    return origin;
}

// A position given in the coordinates the owner reports, as a popup of the owner takes it:
// relative to the owner's surface, which holds the client area after the frame the toolkit
// draws itself (shadows, title bar).
GdkPoint in_owner_surface(GtkWindow* owner, GdkPoint p) {
    GdkPoint origin = logical_origin(owner);
    GdkPoint client{0, 0};
    if (GtkWidget* content = gtk_bin_get_child(GTK_BIN(owner))) {
        GtkAllocation allocation{};
        gtk_widget_get_allocation(content, &allocation);
        client = {allocation.x, allocation.y};
    }
    return {p.x - origin.x + client.x, p.y - origin.y + client.y};
}

// The webview alone, or below the menu bar when the window has a menu.
GtkWidget* build_content(GtkRuntime& runtime, const WebviewWindowBuilder& b, GtkWidget* webview) {
    if (!b.menu)
        return webview;
    GtkWidget* box = gtk_box_new(GTK_ORIENTATION_VERTICAL, 0);
    gtk_box_pack_start(GTK_BOX(box), build_menu_bar(runtime, *b.menu, b.label), FALSE, FALSE, 0);
    gtk_box_pack_start(GTK_BOX(box), webview, TRUE, TRUE, 0);
    return box;
}

}  // namespace

NativeWindow::NativeWindow(std::string label, GtkWindow* window, WebKitWebView* webview)
    : label_(std::move(label)), window_(retain(window)), webview_(retain(webview)) {}

NativeWindow* GtkRuntime::native_window(const std::string& label) {
    auto it = windows_.find(label);
    return it == windows_.end() ? nullptr : it->second.get();
}

Result<NativeWindow*> GtkRuntime::find_window(const std::string& label) {
    NativeWindow* window = native_window(label);
    if (window == nullptr)
        return window_not_found(label);
    return window;
}

std::optional<std::string> GtkRuntime::label_of(WebKitWebView* webview) const {
    if (webview == nullptr)
        return std::nullopt;
    for (const auto& [label, window] : windows_) {
        if (window->webview() == webview)
            return label;
    }
    return std::nullopt;
}

Status GtkRuntime::create_window_impl(const WebviewWindowBuilder& b) {
    if (windows_.count(b.label) != 0)
        return window_label_taken(b.label);
    GtkWindow* parent = nullptr;
    if (b.parent) {
        NativeWindow* owner = native_window(*b.parent);
        if (owner == nullptr)
            return Error{"the parent window `" + *b.parent + "` is gone"};
        parent = owner->window();
    }

    // A new toplevel belongs to GTK's list of windows; the record takes its own reference.
    bool rides = parent != nullptr && rides_on_owner(parent, b);
    auto* window = GTK_WINDOW(gtk_window_new(rides ? GTK_WINDOW_POPUP : GTK_WINDOW_TOPLEVEL));
    WebKitWebView* webview = create_webview(*this, b, page_scripts_);
    GtkWidget* content = build_content(*this, b, GTK_WIDGET(webview));
    gtk_container_add(GTK_CONTAINER(window), content);
    apply_style(window, b);
    apply_geometry(window, content, b);
    if (parent != nullptr)
        gtk_window_set_transient_for(window, parent);

    auto record = std::make_unique<NativeWindow>(b.label, window, webview);
    NativeWindow& native = *record;
    native.discard_page_when_hidden = b.discard_page_when_hidden;
    native.start_url = window_start_url(b.url);
    native.closable_by_page = b.closable_by_page;
    if (b.retries_start_page)
        native.retry = new_start_page_retry_watch(*this, b.label, webview);
    if (rides)
        native.rides_on = b.parent;
    windows_.emplace(b.label, std::move(record));
    connect_window_events(*this, GTK_WIDGET(window), b.label);
    if (b.reload_keys)
        watch_reload_keys(*this, GTK_WIDGET(window), b.label);
    load_main_frame(*this, native, native.start_url);

    // A hidden window keeps its content shown, so showing the window later shows it all.
    gtk_widget_show_all(content);
    if (b.visible) {
        gtk_widget_show(GTK_WIDGET(window));
        if (b.focused)
            gtk_window_present(window);
    }
    return success();
}

void GtkRuntime::request_window_close(const std::string& label, bool defer_destroy) {
    NativeWindow* window = native_window(label);
    if (window == nullptr || window->closing)
        return;
    if (on_close_requested(label))
        return;
    window->closing = true;
    if (!defer_destroy) {
        destroy_window(label);
        return;
    }
    queue([this, label] { destroy_window(label); });
}

void GtkRuntime::destroy_window(const std::string& label) {
    NativeWindow* window = native_window(label);
    if (window != nullptr)
        gtk_widget_destroy(GTK_WIDGET(window->window()));
}

void GtkRuntime::window_destroyed(const std::string& label, GtkWindow* widget) {
    auto it = windows_.find(label);
    if (it == windows_.end() || it->second->window() != widget)
        return;
    // The record goes after the base has heard of it, so its objects outlive this signal.
    std::unique_ptr<NativeWindow> gone = std::move(it->second);
    windows_.erase(it);
    on_destroyed(label);
}

Status GtkRuntime::show_impl(const std::string& label) {
    Result<NativeWindow*> found = find_window(label);
    if (!found)
        return found.failure();
    NativeWindow* window = found.value();
    restore_page(*window);
    gtk_widget_show(GTK_WIDGET(window->window()));
    return success();
}

Status GtkRuntime::hide_impl(const std::string& label) {
    Result<NativeWindow*> found = find_window(label);
    if (!found)
        return found.failure();
    NativeWindow* window = found.value();
    gtk_widget_hide(GTK_WIDGET(window->window()));
    window->hidden_on_request = true;
    discard_page_if_idle(*window);
    return success();
}

Status GtkRuntime::focus_impl(const std::string& label) {
    Result<NativeWindow*> found = find_window(label);
    if (!found)
        return found.failure();
    NativeWindow* window = found.value();
    restore_page(*window);
    gtk_window_present(window->window());
    return success();
}

Status GtkRuntime::close_impl(const std::string& label) {
    if (Result<NativeWindow*> found = find_window(label); !found)
        return found.failure();
    // Often called from a command of the window's own page: the window goes once the call
    // has been answered.
    request_window_close(label, true);
    return success();
}

Status GtkRuntime::set_position_impl(const std::string& label, PhysicalPosition p) {
    Result<NativeWindow*> found = find_window(label);
    if (!found)
        return found.failure();
    NativeWindow* window = found.value();
    int scale = scale_of(window->window());
    GdkPoint at{p.x / scale, p.y / scale};
    NativeWindow* owner = window->rides_on ? native_window(*window->rides_on) : nullptr;
    if (owner != nullptr)
        at = in_owner_surface(owner->window(), at);
    gtk_window_move(window->window(), at.x, at.y);
    return success();
}

Result<PhysicalPosition> GtkRuntime::inner_position_impl(const std::string& label) {
    Result<NativeWindow*> found = find_window(label);
    if (!found)
        return found.failure();
    NativeWindow* window = found.value();
    int scale = scale_of(window->window());
    GdkPoint origin = logical_origin(window->window());
    return PhysicalPosition{origin.x * scale, origin.y * scale};
}

Result<PhysicalSize> GtkRuntime::inner_size_impl(const std::string& label) {
    Result<NativeWindow*> found = find_window(label);
    if (!found)
        return found.failure();
    NativeWindow* window = found.value();
    int scale = scale_of(window->window());
    int width = 0;
    int height = 0;
    gtk_window_get_size(window->window(), &width, &height);
    return PhysicalSize{width * scale, height * scale};
}

Result<PhysicalSize> GtkRuntime::outer_size_impl(const std::string& label) {
    Result<NativeWindow*> found = find_window(label);
    if (!found)
        return found.failure();
    NativeWindow* window = found.value();
    GdkWindow* surface = gtk_widget_get_window(GTK_WIDGET(window->window()));
    // Before the window was ever shown there is no frame yet: the content is all there is.
    if (surface == nullptr)
        return inner_size_impl(label);
    int scale = scale_of(window->window());
    GdkRectangle frame{};
    gdk_window_get_frame_extents(surface, &frame);
    // Until the window has been sized on screen its frame may read 1x1; the frame is never
    // smaller than the size the window asks for (all of it, for a window of fixed size).
    GtkRequisition asked{};
    gtk_widget_get_preferred_size(GTK_WIDGET(window->window()), &asked, nullptr);
    return PhysicalSize{std::max(frame.width, asked.width) * scale,
                        std::max(frame.height, asked.height) * scale};
}

Status GtkRuntime::navigate_impl(const std::string& label, const std::string& url) {
    Result<NativeWindow*> found = find_window(label);
    if (!found)
        return found.failure();
    NativeWindow* window = found.value();
    window->page_discarded = false;
    load_main_frame(*this, *window, url);
    return success();
}

Status GtkRuntime::evaluate_impl(const std::string& label, const std::string& script) {
    Result<NativeWindow*> found = find_window(label);
    if (!found)
        return found.failure();
    NativeWindow* window = found.value();
    webkit_web_view_evaluate_javascript(window->webview(), script.c_str(),
                                        static_cast<gssize>(script.size()), nullptr, nullptr,
                                        nullptr, nullptr, nullptr);
    return success();
}

Result<std::string> GtkRuntime::url_impl(const std::string& label) {
    Result<NativeWindow*> found = find_window(label);
    if (!found)
        return found.failure();
    NativeWindow* window = found.value();
    const char* uri = webkit_web_view_get_uri(window->webview());
    if (uri == nullptr)
        return Error{"the webview has no page yet"};
    return std::string(uri);
}

// A hidden window that nothing shows again holds a whole web process for nothing. Its
// page goes only once every call it made has been answered, so a call whose answer shows
// the window again (a failed attempt) finds the page as it was.
void GtkRuntime::discard_page_if_idle(NativeWindow& window) {
    if (!window.discard_page_when_hidden || !window.hidden_on_request || window.page_discarded)
        return;
    if (calls_in_flight(window.label()))
        return;
    window.page_discarded = true;
    webkit_web_view_terminate_web_process(window.webview());
    trace_moment("page discarded", window.label());
}

void GtkRuntime::restore_page(NativeWindow& window) {
    window.hidden_on_request = false;
    if (!window.page_discarded)
        return;
    window.page_discarded = false;
    load_main_frame(*this, window, window.start_url);
}

void GtkRuntime::page_calls_settled_impl(const std::string& label) {
    NativeWindow* window = native_window(label);
    if (window != nullptr)
        discard_page_if_idle(*window);
}

}  // namespace fw::gtk_backend
