// The application, its windows by label, the window builder, page command calls and window
// events. Program code calls the free functions below; a backend (GTK/WebKitGTK for the real
// program, the mock for tests) carries them out.
#pragma once

#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <typeindex>
#include <variant>
#include <vector>

#include "claimed_file.h"
#include "context.h"
#include "fatal.h"
#include "menu.h"
#include "result.h"
#include "url.h"

namespace fw {

class Runtime;

// A handle to the application; copies may be owned by any thread.
struct AppHandle {
    std::shared_ptr<Runtime> runtime;
};
inline AppHandle clone_app_handle(const AppHandle& app) {
    return app;
}

// A window and its one webview, addressed by label.
struct Window {
    AppHandle app;
    std::string label;
};
using Webview = Window;

struct PhysicalPosition {
    int x = 0;
    int y = 0;
};
struct PhysicalSize {
    int width = 0;
    int height = 0;
};

// ---- window events ----

enum class WindowEventKind {
    CloseRequested,
    Destroyed,
    Moved,
    Resized,
    Focused,
    Unfocused,
    ScaleFactorChanged,
    ThemeChanged,
    DragDrop,
};

struct WindowEvent {
    WindowEventKind kind = WindowEventKind::CloseRequested;
    bool close_prevented = false;
};

// Keeps the window open after a close request.
inline void prevent_close(WindowEvent& event) {
    event.close_prevented = true;
}

using WindowEventListener = std::function<void(const Window&, WindowEvent&)>;

// ---- hooks ----

enum class PageLoadEvent { Started, Finished };

enum class DownloadEventKind { Requested, Finished };

struct DownloadEvent {
    DownloadEventKind kind = DownloadEventKind::Requested;
    Url url;
    // Requested: the path the engine proposes; the hook may replace it.
    std::string destination;
    // Requested: the hook's claim on `destination` (claimed_file.h), when it created the file
    // there itself, empty, to hold the name. The backend takes it over, puts the finished file
    // in the placeholder's place (or, when the name is no longer the placeholder's, under the
    // next free name of the series) and removes the placeholder when the download does not
    // complete. Without a claim an accepted download ends as failed: nothing is saved under a
    // name the program does not hold.
    std::optional<ClaimedFile> claim;
    // Finished: the path written (none when unknown) and whether the download succeeded.
    std::optional<std::string> path;
    bool success = false;
};

// true: allow the navigation; false: block it. A window whose main frame still ends up on an
// address that its hook refuses (one the engine loads without asking, see the backend) is sent
// back to its start page, as after a lost page.
using NavigationHandler = std::function<bool(const Url&)>;
// New-window requests are always denied; the handler only sees the URL.
using NewWindowHandler = std::function<void(const Url&)>;
using PageLoadHandler = std::function<void(const Webview&, const Url&, PageLoadEvent)>;
// Requested: true lets the download go on. Finished: the answer is ignored.
using DownloadHandler = std::function<bool(const Webview&, DownloadEvent&)>;
using MenuEventHandler = std::function<void(const Window&, const std::string& item_id)>;
// The window's page has gone with its web process (a crash, the memory limit, a kill); the
// framework loads the window's start page again by itself, at once or after a wait (see
// page_recovery.h). The hook hears of the loss first, so that whatever the program keeps about
// the page can start over.
using PageLostHandler = std::function<void(const Webview&)>;

// ---- window builder ----

struct WindowUrl {
    enum class Kind { Local, External };
    Kind kind = Kind::Local;
    std::string value;  // local page path ("index.html") or the external URL's text

    static WindowUrl local(std::string path) { return {Kind::Local, std::move(path)}; }
    static WindowUrl external(const Url& url) { return {Kind::External, url.href}; }
};

// The address a window's webview first loads: the external URL as given, or the local page at
// "marindel://localhost/<path>", whether the path was written with a leading "/" or without.
// Both backends start their windows here.
std::string window_start_url(const WindowUrl& url);

struct WebviewWindowBuilder {
    AppHandle app;
    std::string label;
    WindowUrl url;
    std::string title;
    std::optional<LogicalSize> inner_size;
    std::optional<LogicalSize> min_inner_size;
    bool centered = false;
    bool resizable = true;
    bool visible = true;
    bool decorations = true;
    bool skip_taskbar = false;
    bool focused = true;
    // While hidden and without a command call in flight, the window's page may be dropped
    // with its web process; showing the window again loads its start page afresh. For a
    // window that nothing shows again once hidden.
    bool discard_page_when_hidden = false;
    // Whether a script of the window's page may close it (window.close()); when it may, the
    // close goes to the window-event listener like the user's.
    bool closable_by_page = true;
    // After a main-frame load fails for want of a connection, the window loads its start
    // page again by itself (delays in load_retry.h, at once when the system reports the
    // network back), one load at a time, until a page has loaded.
    bool retries_start_page = false;
    // F5 and Ctrl+R reload the page shown; on the engine's error page, or before any page
    // has loaded, they load the start page. In a window that retries its start page, Escape
    // stops a load that keeps the page shown waiting for its answer.
    bool reload_keys = false;
    std::optional<std::string> parent;
    std::optional<Menu> menu;
    std::vector<std::string> initialization_scripts;  // main frame, in order, before the page's
    NavigationHandler on_navigation;
    NewWindowHandler on_new_window;
    PageLoadHandler on_page_load;
    DownloadHandler on_download;
    MenuEventHandler on_menu_event;
    PageLostHandler on_page_lost;
};

WebviewWindowBuilder new_webview_window_builder(const AppHandle& app, std::string label,
                                                WindowUrl url);
void set_window_title(WebviewWindowBuilder& b, std::string title);
void set_inner_size(WebviewWindowBuilder& b, double width, double height);
void set_min_inner_size(WebviewWindowBuilder& b, double width, double height);
void set_window_centered(WebviewWindowBuilder& b, bool centered);
void set_window_resizable(WebviewWindowBuilder& b, bool resizable);
void set_window_visible(WebviewWindowBuilder& b, bool visible);
void set_window_decorations(WebviewWindowBuilder& b, bool decorations);
void set_window_skip_taskbar(WebviewWindowBuilder& b, bool skip);
void set_window_focused(WebviewWindowBuilder& b, bool focused);
void set_window_closable_by_page(WebviewWindowBuilder& b, bool closable);
void set_window_retries_start_page(WebviewWindowBuilder& b, bool retries);
void set_window_reload_keys(WebviewWindowBuilder& b, bool reload_keys);
// Fails when the owner window has gone.
Status set_window_parent(WebviewWindowBuilder& b, const Window& parent);
void set_window_menu(WebviewWindowBuilder& b, Menu menu);
void add_initialization_script(WebviewWindowBuilder& b, std::string script);
void set_navigation_handler(WebviewWindowBuilder& b, NavigationHandler h);
void set_new_window_handler(WebviewWindowBuilder& b, NewWindowHandler h);
void set_page_load_handler(WebviewWindowBuilder& b, PageLoadHandler h);
void set_download_handler(WebviewWindowBuilder& b, DownloadHandler h);
void set_menu_event_handler(WebviewWindowBuilder& b, MenuEventHandler h);
void set_page_lost_handler(WebviewWindowBuilder& b, PageLostHandler h);

// Creates the window on the user-interface thread and waits for it. A label in use is refused.
Result<Window> build_webview_window(WebviewWindowBuilder builder);

// ---- windows ----

std::optional<Window> get_webview_window(const AppHandle& app, std::string_view label);
// From another thread these are handed to the user-interface thread in the order issued; an
// error then means the request was not delivered.
Status show_window(const Window& w);
Status hide_window(const Window& w);
Status focus_window(const Window& w);
Status close_window(const Window& w);  // a close request, seen by the window-event listener
Status set_window_position(const Window& w, PhysicalPosition position);
Result<PhysicalPosition> get_inner_position(const Window& w);
Result<PhysicalSize> get_inner_size(const Window& w);
Result<PhysicalSize> get_outer_size(const Window& w);
Status navigate_webview(const Webview& w, const Url& url);
Status evaluate_script(const Webview& w, std::string script);
Result<Url> get_webview_url(const Webview& w);

// ---- page command calls ----

struct Bytes {
    std::vector<uint8_t> data;
};

// One command call of a page, answered exactly once with a JSON text or a rejection text.
struct InvokeCall {
    std::string command;
    std::variant<std::string, Bytes> arguments;  // JSON text, or a raw byte payload
    AppHandle app;
    std::string window_label;
    std::string webview_label;
    std::string origin;
    std::shared_ptr<struct InvokeResponder> responder;
};

using InvokeAnswer = Result<std::string>;  // JSON text, or a rejection text

struct InvokeResponder {
    std::function<void(InvokeAnswer)> deliver;
    std::atomic_flag answered = ATOMIC_FLAG_INIT;
};

// true: the call is handled (answered now or later); false: the framework answers
// "Command <name> not found".
using InvokeHandler = std::function<bool(InvokeCall&)>;

void resolve_invoke(const InvokeCall& call, InvokeAnswer answer);

// Argument extraction; the errors are the rejection texts for the page.
AppHandle command_app(const InvokeCall& call);
Result<Window> command_window(const InvokeCall& call);
Result<std::string> command_text_argument(const InvokeCall& call, std::string_view key);
Result<std::optional<std::string>> command_optional_text_argument(const InvokeCall& call,
                                                                  std::string_view key);

// JSON texts for answers.
std::string json_null();
std::string json_string(std::string_view text);

// ---- application ----

struct AppBuilder {
    std::shared_ptr<Runtime> runtime;
};

// The backend comes from the backend library linked into the executable.
AppBuilder create_app_builder();

void set_invoke_handler(AppBuilder& b, InvokeHandler handler);
void add_window_event_listener(AppBuilder& b, WindowEventListener listener);

// Registers one value per type; registering a type twice is fatal.
void register_managed_state_any(AppBuilder& b, std::type_index type, std::shared_ptr<void> value);
template <class T>
void register_managed_state(AppBuilder& b, std::shared_ptr<T> value) {
    register_managed_state_any(b, typeid(T), std::move(value));
}

// Looks a value up by type; a type never registered is fatal.
std::shared_ptr<void> get_managed_state_any(const AppHandle& app, std::type_index type);
template <class T>
T& get_managed_state(const AppHandle& app) {
    return *static_cast<T*>(get_managed_state_any(app, typeid(T)).get());
}

struct App {
    AppHandle handle;
};

Result<App> build_app(AppBuilder builder, AppContext context);
// Runs the event loop; the process ends with the code given to exit_app.
[[noreturn]] void run_app(App app);
void exit_app(const AppHandle& app, int code);

std::string known_folder_downloads();

}  // namespace fw
