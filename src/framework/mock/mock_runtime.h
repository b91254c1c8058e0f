// The test backend: no display. It keeps a record of every window and operation, runs its
// own user-interface thread, and lets a test fire the events a real engine would deliver.
#pragma once

#include <chrono>
#include <condition_variable>
#include <deque>
#include <map>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "framework/runtime.h"

namespace fw::mock {

struct MockWindow {
    WebviewWindowBuilder options;  // as built (hooks included)
    bool visible = false;
    bool focused = false;
    std::string url;
    PhysicalPosition position;
    PhysicalSize inner_size{800, 600};
    PhysicalSize outer_size{800, 630};
    std::vector<std::string> evaluated_scripts;
    int navigations = 0;
};

struct InvokeResult {
    bool answered = false;
    bool ok = false;
    std::string value;  // JSON text when ok, else the rejection text
};

class MockRuntime : public Runtime {
  public:
    MockRuntime();
    ~MockRuntime() override;

    // ---- what happened ----
    std::vector<std::string> operations();  // "show main", "build main", "exit 0", ...
    std::optional<MockWindow> window(const std::string& label);
    std::vector<std::string> window_labels();
    std::optional<int> exit_code();

    // Places a window as a window manager would: its client area and its outer size.
    void set_geometry(const std::string& label, PhysicalPosition inner_position,
                      PhysicalSize inner_size, PhysicalSize outer_size);

    // The next operation of `kind` ("show", "hide", "focus", "navigate", "build", ...) on
    // `label` fails with `text`.
    void fail_next(const std::string& kind, const std::string& label, const std::string& text);

    // ---- events, delivered on the mock's user-interface thread; each waits for it ----
    void start();  // the event loop is ready: creates the configured windows
    InvokeResult invoke(const std::string& window_label, const std::string& origin,
                        const std::string& command, const std::string& json_arguments,
                        int timeout_ms = 5000);
    InvokeResult invoke_bytes(const std::string& window_label, const std::string& origin,
                              const std::string& command, std::vector<uint8_t> payload,
                              int timeout_ms = 5000);
    // Returns whether the window still exists afterwards.
    bool close_request(const std::string& label);
    void window_event(const std::string& label, WindowEventKind kind);
    bool navigation(const std::string& label, const std::string& url);
    void new_window(const std::string& label, const std::string& url);
    void page_load(const std::string& label, const std::string& url, PageLoadEvent event);
    bool download(const std::string& label, DownloadEvent& event);
    void menu_event(const std::string& label, const std::string& item_id);
    // The window's web process ended; the main frame committed to an address the window's
    // navigation hook has not judged.
    void page_lost(const std::string& label);
    void unjudged_commit(const std::string& label, const std::string& url);
    // A page the window keeps loaded, or the user reloaded it: the backend drops a waiting
    // return then.
    void page_kept(const std::string& label);

    // The mock's clock stands still until a test moves it; moving it runs the delayed
    // operations that fall due, in the order of their time.
    void advance(std::chrono::milliseconds by);
    size_t delayed_operations();

    // Waits until every operation queued so far for the user-interface thread has run.
    void drain();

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
    void post_after_impl(std::chrono::milliseconds delay, std::function<void()> task) override;
    RecoveryClock::time_point now_impl() override;

  private:
    struct Delayed {
        RecoveryClock::time_point due;
        std::function<void()> task;
    };

    void loop();
    void on_ui_wait(std::function<void()> fn);
    void record_op(std::string op);
    std::optional<std::string> injected_failure(const std::string& kind, const std::string& label);
    InvokeResult invoke_with(IncomingCall call, int timeout_ms);

    std::mutex mutex_;  // guards everything below
    std::condition_variable queue_ready_;
    std::deque<std::function<void()>> queue_;
    bool stopping_ = false;
    std::vector<std::string> operations_;
    std::map<std::string, MockWindow> windows_;
    std::map<std::pair<std::string, std::string>, std::string> failures_;
    std::optional<int> exit_code_;
    RecoveryClock::time_point now_ = RecoveryClock::time_point{} + std::chrono::hours(1);
    std::vector<Delayed> delayed_;
    std::thread ui_thread_;
};

// The mock behind an application handle.
MockRuntime& runtime_of(const AppHandle& app);

}  // namespace fw::mock
