// The real backend: GTK 3 windows holding WebKitGTK webviews. Everything here runs on the
// user-interface thread (the process's main thread, where GTK was initialised) except
// post_impl, which other threads use to hand work over.
#pragma once

#include <gtk/gtk.h>
#include <webkit2/webkit2.h>

#include <deque>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "framework/runtime.h"
#include "gobject_ptr.h"
#include "load_retry.h"

namespace fw::gtk_backend {

// A link the user followed, or a form the user submitted, aimed at the main frame, as the
// frame it happened in reported it. The navigation it causes is the main frame's.
struct MainFrameActivation {
    enum class Kind { Link, Form };
    Kind kind = Kind::Link;
    std::string url;  // the link's address, or the form's action
};

// What the engine leaves out when it asks about a navigation, which frame it is for, pieced
// together per window (navigation.cpp tells how).
struct NavigationState {
    // The latest activation; the next trusted click or submission anywhere in the page
    // replaces or clears it.
    std::optional<MainFrameActivation> activation;
    // The address of the load this program last started, as the engine spells it.
    std::optional<std::string> own_load;
    // The last main-frame address the hook allowed, fragment removed, so that its response
    // does not ask the hook a second time.
    std::optional<std::string> allowed;
};

// One window and its webview. The GTK objects stay referenced until the record goes, so
// signal handlers running during teardown still see live objects.
class NativeWindow {
  public:
    NativeWindow(std::string label, GtkWindow* window, WebKitWebView* webview);
    // The retry watch goes first: its deadline is connected to the webview.
    ~NativeWindow() { retry.reset(); }
    NativeWindow(const NativeWindow&) = delete;
    NativeWindow& operator=(const NativeWindow&) = delete;
    NativeWindow(NativeWindow&&) = delete;
    NativeWindow& operator=(NativeWindow&&) = delete;

    const std::string& label() const { return label_; }
    GtkWindow* window() const { return window_.get(); }
    WebKitWebView* webview() const { return webview_.get(); }

    // Set once a close request went through, so a second request cannot run the listener
    // again for a window that is already on its way out.
    bool closing = false;
    // The page may be dropped once the window has been hidden (the builder's option; a window
    // created hidden keeps its page until then); the address it is loaded from again when the
    // window is shown.
    bool discard_page_when_hidden = false;
    bool hidden_on_request = false;
    bool page_discarded = false;
    std::string start_url;
    // The main frame's current load failed (or finished without a page); its end is no
    // finished page.
    bool load_failed = false;
    // Since the main frame's last load started, it committed to an address its navigation hook
    // refused: what it shows is no page of the window's.
    bool page_refused = false;
    // Main shows a page of the window's: a load committed to it, and no failure, empty answer
    // or loss took it away since. A load that fails before its commit without the engine's
    // error page (stopped, turned into a download, refused) leaves it in place.
    bool page_in_place = false;
    // Counts the main frame's loads, so that a late answer about one is not taken for another.
    unsigned load_serial = 0;
    // Whether window.close() in its page is a close request.
    bool closable_by_page = true;
    // For a window that loads its start page again after failed loads; none otherwise.
    std::unique_ptr<StartPageRetryWatch> retry;
    // The last geometry seen, to tell moves from resizes.
    std::optional<GdkRectangle> last_geometry;
    NavigationState navigation;
    // The owner this window is a popup of, placed in the owner's coordinates (see
    // rides_on_owner); none for a window of its own.
    std::optional<std::string> rides_on;

  private:
    std::string label_;
    GObjectPtr<GtkWindow> window_;
    GObjectPtr<WebKitWebView> webview_;
};

class GtkRuntime final : public Runtime {
  public:
    GtkRuntime();
    ~GtkRuntime() override = default;
    GtkRuntime(const GtkRuntime&) = delete;
    GtkRuntime& operator=(const GtkRuntime&) = delete;

    // ---- for the signal handlers of the other files (user-interface thread) ----
    WebKitWebContext* web_context() const { return web_context_.get(); }
    NativeWindow* native_window(const std::string& label);
    // The label of the window holding `webview`; none for a webview of no window of ours.
    std::optional<std::string> label_of(WebKitWebView* webview) const;
    // Asks the listener whether the window may close and, unless it prevents that, destroys
    // the window. `defer_destroy` hands the destruction to the queue, for callers that run
    // inside a signal or a page call of the webview itself.
    void request_window_close(const std::string& label, bool defer_destroy);
    // The window's widget is being destroyed, whoever started it.
    void window_destroyed(const std::string& label, GtkWindow* window);
    // Runs `task` on the user-interface thread after the current callback returns.
    void queue(std::function<void()> task) { (void)post_impl(std::move(task)); }
    // A request to end sent as a signal: the program ends as it does on its own, then by
    // that signal (end_bounds.h tells which, when several asked).
    void end_by_signal(int signal);

    // ---- spare_webview.cpp: a web process started ahead of the first remote page ----
    // Starts a web process for the first window on a remote page while the configured
    // windows load; dropped when no such window comes within a minute.
    void prepare_spare_webview();
    // The prepared webview, whose web process the first window on a remote page takes over;
    // none when there is none (any more).
    GObjectPtr<WebKitWebView> take_spare_webview();
    // The spare after its process has been handed on: the window that took it has started
    // its own load by the time this runs.
    void release_spare_webview(GObjectPtr<WebKitWebView> spare);

    const AssetTable& assets() const { return assets_; }
    const std::optional<std::string>& security_policy() const { return security_policy_; }

  protected:
    bool is_ui_thread_impl() override;
    bool post_impl(std::function<void()> task) override;
    Status build_impl(const AppContext& context) override;
    [[noreturn]] void run_impl() override;
    void exit_impl(int code) override;
    Status create_window_impl(const WebviewWindowBuilder& builder) override;
    Status show_impl(const std::string& label) override;
    Status hide_impl(const std::string& label) override;
    Status focus_impl(const std::string& label) override;
    Status close_impl(const std::string& label) override;
    Status set_position_impl(const std::string& label, PhysicalPosition p) override;
    Result<PhysicalPosition> inner_position_impl(const std::string& label) override;
    Result<PhysicalSize> inner_size_impl(const std::string& label) override;
    Result<PhysicalSize> outer_size_impl(const std::string& label) override;
    Status navigate_impl(const std::string& label, const std::string& url) override;
    Status evaluate_impl(const std::string& label, const std::string& script) override;
    Result<std::string> url_impl(const std::string& label) override;
    void page_calls_settled_impl(const std::string& label) override;
    void post_after_impl(std::chrono::milliseconds delay, std::function<void()> task) override;

  private:
    static gboolean drain_queue(gpointer self);
    void destroy_window(const std::string& label);
    // The window behind a window operation, or the error every operation gives when the
    // label names no window.
    Result<NativeWindow*> find_window(const std::string& label);
    // Drops the page of a hidden window that allows it once no call of its page is pending;
    // brings it back before the window is shown again.
    void discard_page_if_idle(NativeWindow& window);
    void restore_page(NativeWindow& window);

    std::thread::id ui_thread_;

    std::mutex queue_mutex_;
    std::deque<std::function<void()>> queue_;
    bool drain_scheduled_ = false;
    bool accepting_ = true;

    bool exit_requested_ = false;
    int exit_code_ = 0;
    // The loop has ended; the running downloads are being tidied before the process ends.
    bool ending_ = false;

    GObjectPtr<WebKitWebContext> web_context_;
    std::vector<std::string> page_scripts_;
    AssetTable assets_;
    std::optional<std::string> security_policy_;
    std::map<std::string, std::unique_ptr<NativeWindow>, std::less<>> windows_;
    GObjectPtr<WebKitWebView> spare_webview_;
    guint spare_expiry_ = 0;
};

// ---- set-up helpers, one file each ----

// The web context: sandboxed web processes, the local and IPC schemes, downloads.
Result<GObjectPtr<WebKitWebContext>> create_web_context(GtkRuntime& runtime,
                                                        const AppContext& context);
void register_local_scheme(GtkRuntime& runtime, WebKitWebContext* context);
void register_ipc_scheme(GtkRuntime& runtime, WebKitWebContext* context);
void watch_downloads(GtkRuntime& runtime, WebKitWebContext* context);
// At the end of the program, right before the process ends: ends the engine's network
// processes (waiting a bounded time), then puts each download they had written whole at its
// claimed name and removes the files of every other running one (the placeholder while it is
// still the program's, the private folder), reporting none. No download is cancelled through
// the engine: its network process may be dying in the same instant (a signal to the whole
// process group).
void end_running_downloads();
// Whether a download that asks for its destination may still claim one (a name, a private
// folder, a record): not once its end has been dealt with, nor once the end of the program
// has begun, since nothing would tidy what it claimed.
bool destination_may_be_claimed(bool download_ended);
// Removes, off the user-interface thread, what killed runs left in the Downloads folder.
void sweep_leftovers_in_background();

// A webview with the page scripts installed and the window's hooks connected; floating.
WebKitWebView* create_webview(GtkRuntime& runtime, const WebviewWindowBuilder& builder,
                              const std::vector<std::string>& page_scripts);
// Whether the view shows the engine's error page for a failed load of `uri`.
bool shows_error_page(WebKitWebView* webview, const char* uri);
// ---- navigation.cpp: the window's navigation hook sees its main frame's navigations only ----

// A content script in a private script world of every frame reports link activations and
// form submissions aimed at the main frame to the window's NavigationState.
void watch_main_frame_activations(GtkRuntime& runtime, WebKitUserContentManager* content,
                                  const std::string& label);
// The address a navigation action requests; "" when it has none.
std::string request_uri(WebKitNavigationAction* action);
// Loads `url` in the window's main frame, marked as the program's own load; a return to the
// start page or a retry waiting for its time has nothing left to do.
void load_main_frame(GtkRuntime& runtime, NativeWindow& window, const std::string& url);
// The decide-policy answers for a navigation and for a response; TRUE when decided.
gboolean decide_navigation(GtkRuntime& runtime, const std::string& label, WebKitWebView* webview,
                           WebKitNavigationPolicyDecision* decision);
gboolean decide_response(GtkRuntime& runtime, const std::string& label,
                         WebKitResponsePolicyDecision* decision);
// A main-frame load failed before its response: true when the hook blocks its address, so
// the engine's error page is not shown.
bool hook_blocks_failed_load(GtkRuntime& runtime, const std::string& label, WebKitLoadEvent event,
                             const char* uri, const GError* error);

// Whether the hook has allowed `uri` (fragment aside) as the main frame's latest address.
bool hook_allowed(const NavigationState& state, const std::string& uri);

// ---- web_process.cpp: a window that lost its page goes back to its start page ----

// Connects the webview's end of its web process to the runtime.
void watch_lost_pages(GtkRuntime& runtime, WebKitWebView* webview, const std::string& label);

// The main frame has committed to the webview's current address: one the hook has not allowed
// yet is judged now, and a refused one sends the window back to its start page.
void judge_committed_page(GtkRuntime& runtime, const std::string& label, WebKitWebView* webview);

// The native menu bar for `menu`; activating an item reports to the window's menu hook.
GtkWidget* build_menu_bar(GtkRuntime& runtime, const Menu& menu, const std::string& label);

// The settings of every webview, the spare's too.
GObjectPtr<WebKitSettings> new_webview_settings();

}  // namespace fw::gtk_backend
