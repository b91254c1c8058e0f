// What every backend shares: managed state, the handlers, the window records with their
// hooks, the access check in front of the invoke handler, and the hand-over of operations
// to the user-interface thread. Backends implement the protected *_impl calls; they run on
// the user-interface thread only.
#pragma once

#include <chrono>
#include <functional>
#include <future>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <typeindex>

#include "app.h"
#include "page_recovery.h"

namespace fw {

// Limits of a page call. The program's longest command name has 21 bytes and its largest
// arguments object well under 1 KiB; anything beyond these is refused before it costs more.
inline constexpr size_t MAX_COMMAND_NAME = 64;
inline constexpr size_t MAX_CALL_ARGUMENTS = 64 * 1024;

// The rejection texts of the two limits; the name itself is never echoed.
Error command_name_too_long();
Error call_arguments_too_large(std::string_view command);

// A page call as the engine delivered it.
struct IncomingCall {
    std::string command;
    std::variant<std::string, Bytes> arguments;
    std::string window_label;
    std::string webview_label;
    std::string origin;                         // from the engine: the calling frame's origin
    std::string url;                            // the calling frame's URL, when known
    std::function<void(InvokeAnswer)> deliver;  // called on the user-interface thread
};

// The errors of a window operation, the same texts from both backends.
Error window_not_found(const std::string& label);
Error window_label_taken(const std::string& label);

class Runtime : public std::enable_shared_from_this<Runtime> {
  public:
    virtual ~Runtime() = default;

    AppHandle handle() { return AppHandle{shared_from_this()}; }

    // ---- set-up (main thread, before the loop) ----
    void set_invoke_handler(InvokeHandler h) { invoke_handler_ = std::move(h); }
    void add_window_event_listener(WindowEventListener l) { listeners_.push_back(std::move(l)); }
    void register_state(std::type_index type, std::shared_ptr<void> value);
    std::shared_ptr<void> state(std::type_index type);
    size_t state_count() const { return states_.size(); }
    size_t listener_count() const { return listeners_.size(); }
    bool has_invoke_handler() const { return static_cast<bool>(invoke_handler_); }

    Status build(AppContext context);
    [[noreturn]] void run();
    void exit(int code);
    const AppContext& context() const { return *context_; }
    bool built() const { return context_.has_value(); }

    // ---- window operations, from any thread ----
    bool has_window(std::string_view label);
    Result<Window> build_window(WebviewWindowBuilder builder);
    Status show(const std::string& label);
    Status hide(const std::string& label);
    Status focus(const std::string& label);
    Status request_close(const std::string& label);
    Status set_position(const std::string& label, PhysicalPosition p);
    Result<PhysicalPosition> inner_position(const std::string& label);
    Result<PhysicalSize> inner_size(const std::string& label);
    Result<PhysicalSize> outer_size(const std::string& label);
    Status navigate(const std::string& label, const Url& url);
    Status evaluate(const std::string& label, std::string script);
    Result<Url> url(const std::string& label);
    void answer(const std::shared_ptr<InvokeResponder>& responder, InvokeAnswer answer);

    // ---- entry points for the backend's events (user-interface thread) ----
    void on_ready();  // the loop is running: create the configured windows
    bool on_navigation(const std::string& label, const std::string& url);
    void on_new_window(const std::string& label, const std::string& url);
    void on_page_load(const std::string& label, const std::string& url, PageLoadEvent event);
    bool on_download(const std::string& label, DownloadEvent& event);
    void on_menu_event(const std::string& label, const std::string& item_id);
    // Returns true when a listener prevented the close; otherwise the backend destroys it.
    bool on_close_requested(const std::string& label);
    void on_window_event(const std::string& label, WindowEventKind kind);
    void on_destroyed(const std::string& label);
    // The window's page has gone with its web process: the page-lost hook hears of it, then
    // the window returns to its start page.
    void on_page_lost(const std::string& label);
    // The main frame committed to `url`, which its navigation hook has not yet judged: when
    // the hook refuses it, the window returns to its start page (and the answer is true).
    bool on_unjudged_commit(const std::string& label, const std::string& url);
    // The window has a page of its own again, or is loading one that the program or the user
    // asked for (a navigation, a reload key, a retry): a return to the start page that waits
    // for its time has nothing left to do.
    void drop_waiting_return(const std::string& label);
    // Whether a page call may go on, judged on who calls what, before its arguments are
    // read: the rejection text when not.
    Status admit_page_call(const IncomingCall& call);
    // Judges the call again, then hands it to the invoke handler.
    void on_page_call(IncomingCall call);
    // Whether a command call of the window's page waits for its answer (user-interface thread).
    bool calls_in_flight(const std::string& label) const;

  protected:
    virtual bool is_ui_thread_impl() = 0;
    // Queues `task` for the user-interface thread; tasks run in the order queued.
    virtual bool post_impl(std::function<void()> task) = 0;
    virtual Status build_impl(const AppContext& context) = 0;
    [[noreturn]] virtual void run_impl() = 0;
    virtual void exit_impl(int code) = 0;
    virtual Status create_window_impl(const WebviewWindowBuilder& builder) = 0;
    virtual Status show_impl(const std::string& label) = 0;
    virtual Status hide_impl(const std::string& label) = 0;
    virtual Status focus_impl(const std::string& label) = 0;
    virtual Status close_impl(const std::string& label) = 0;  // runs the close request
    virtual Status set_position_impl(const std::string& label, PhysicalPosition p) = 0;
    virtual Result<PhysicalPosition> inner_position_impl(const std::string& label) = 0;
    virtual Result<PhysicalSize> inner_size_impl(const std::string& label) = 0;
    virtual Result<PhysicalSize> outer_size_impl(const std::string& label) = 0;
    virtual Status navigate_impl(const std::string& label, const std::string& url) = 0;
    virtual Status evaluate_impl(const std::string& label, const std::string& script) = 0;
    virtual Result<std::string> url_impl(const std::string& label) = 0;
    // Every command call of the window's page has been answered.
    virtual void page_calls_settled_impl(const std::string& /*label*/) {}
    // Queues `task` for the user-interface thread once `delay` has passed.
    virtual void post_after_impl(std::chrono::milliseconds delay, std::function<void()> task) = 0;
    virtual RecoveryClock::time_point now_impl() { return RecoveryClock::now(); }

    // Runs `fn` on the user-interface thread: at once when already there, else queued. The
    // first form returns as soon as the request is queued; the second waits for the result.
    Status post_ui(std::function<Status()> fn);
    Status window_request(const std::string& label, std::function<Status()> impl);
    // Waits for the answer; a window that has gone answers with an error.
    template <class T>
    Result<T> window_query(const std::string& label, std::function<Result<T>()> impl);
    template <class R>
    R call_ui(std::function<R()> fn);

    struct WindowRecord {
        WebviewWindowBuilder builder;  // hooks and options
    };
    std::optional<WindowRecord> record(const std::string& label);

  private:
    void call_settled(const std::string& label);
    // Loads the window's start page again, now or after the back-off of page_recovery.h.
    void return_to_start_page(const std::string& label);
    void load_start_page(const std::string& label);

    InvokeHandler invoke_handler_;
    // Unanswered command calls by window label; user-interface thread only.
    std::map<std::string, int, std::less<>> calls_in_flight_;
    // Returns to the start page by window label; user-interface thread only.
    std::map<std::string, PageRecovery, std::less<>> recoveries_;
    // Names each wait for a return, so that its timer acts on that wait alone and never on a
    // later window that took the same label.
    unsigned long last_return_wait_ = 0;
    std::vector<WindowEventListener> listeners_;
    std::map<std::type_index, std::shared_ptr<void>> states_;
    std::optional<AppContext> context_;
    std::mutex windows_mutex_;
    std::map<std::string, WindowRecord, std::less<>> windows_;
};

template <class R>
R Runtime::call_ui(std::function<R()> fn) {
    if (is_ui_thread_impl())
        return fn();
    auto promise = std::make_shared<std::promise<R>>();
    auto future = promise->get_future();
    bool queued = post_impl([fn = std::move(fn), promise] { promise->set_value(fn()); });
    if (!queued)
        return Error{"the user-interface thread is gone"};
    return future.get();
}

template <class T>
Result<T> Runtime::window_query(const std::string& label, std::function<Result<T>()> impl) {
    return call_ui<Result<T>>([this, label, impl = std::move(impl)]() -> Result<T> {
        if (!has_window(label))
            return window_not_found(label);
        return impl();
    });
}

// Implemented by the linked backend library.
std::shared_ptr<Runtime> make_runtime();

}  // namespace fw
