// The test backend: windows as records, operations logged, events fired by the test; its own
// user-interface thread drains the ordered queue like the real one.
#include "mock_runtime.h"

#include <algorithm>
#include <chrono>
#include <future>

namespace fw {

// Every runtime this factory makes is the mock, handed out as the plain Runtime interface.
std::shared_ptr<Runtime> make_runtime() {
    return std::make_shared<mock::MockRuntime>();
}

namespace mock {

namespace {

// Set by the loop thread to a flag on its own stack: a task may drop the last reference to the
// runtime, whose destructor then runs on the loop thread and must tell the loop to stop touching
// the freed object.
thread_local bool* loop_runtime_gone = nullptr;

}  // namespace

// The thread is started in the body, after every member is initialised, so loop() never sees a
// half-built object.
MockRuntime::MockRuntime() {
    ui_thread_ = std::thread([this] { loop(); });
}

// Setting stopping_ makes post_impl refuse new tasks, but the loop still runs whatever is already
// queued before it returns. When the last reference is dropped inside a task, this runs on the
// loop thread, which cannot join itself. It sets the loop's stack flag and detaches instead.
MockRuntime::~MockRuntime() {
    {
        std::lock_guard<std::mutex> lock(mutex_);
        stopping_ = true;
    }
    queue_ready_.notify_all();
    if (std::this_thread::get_id() == ui_thread_.get_id()) {
        if (loop_runtime_gone != nullptr) {
            *loop_runtime_gone = true;
        }
        ui_thread_.detach();
    } else {
        ui_thread_.join();
    }
}

void MockRuntime::loop() {
    bool gone = false;
    loop_runtime_gone = &gone;
    for (;;) {
        std::function<void()> task;
        {
            std::unique_lock<std::mutex> lock(mutex_);
            // The loop returns only when stopping and the queue is empty, so queued tasks are
            // never skipped at shutdown.
            queue_ready_.wait(lock, [this] { return stopping_ || !queue_.empty(); });
            if (queue_.empty())
                return;
            task = std::move(queue_.front());
            queue_.pop_front();
        }
        task();
        // Destroying the captures here may run the destructor on this thread; the flag it sets is
        // checked only after that, and `this` is not touched again once it is set.
        task = nullptr;  // its captures may hold the last reference to this runtime
        if (gone) {
            return;
        }
    }
}

bool MockRuntime::is_ui_thread_impl() {
    return std::this_thread::get_id() == ui_thread_.get_id();
}

// Returns false once the destructor has begun, and the task is then dropped.
bool MockRuntime::post_impl(std::function<void()> task) {
    {
        std::lock_guard<std::mutex> lock(mutex_);
        if (stopping_)
            return false;
        queue_.push_back(std::move(task));
    }
    queue_ready_.notify_one();
    return true;
}

// Called on the loop thread it runs inline, since posting and waiting there would wait on itself.
// Elsewhere it blocks until the task has run, which is why callers may capture locals by
// reference.
void MockRuntime::on_ui_wait(std::function<void()> fn) {
    if (is_ui_thread_impl()) {
        fn();
        return;
    }
    std::promise<void> done;
    post_impl([&] {
        fn();
        done.set_value();
    });
    done.get_future().wait();
}

// Posts a no-op behind everything queued; the queue is first in, first out, so when it returns all
// earlier tasks have run.
void MockRuntime::drain() {
    on_ui_wait([] {});
}

void MockRuntime::record_op(std::string op) {
    std::lock_guard<std::mutex> lock(mutex_);
    operations_.push_back(std::move(op));
}

// An injected failure fires once: it is erased as it is taken, so the operation after it succeeds
// again.
std::optional<std::string> MockRuntime::injected_failure(const std::string& kind,
                                                         const std::string& label) {
    std::lock_guard<std::mutex> lock(mutex_);
    auto it = failures_.find({kind, label});
    if (it == failures_.end())
        return std::nullopt;
    std::string text = it->second;
    failures_.erase(it);
    return text;
}

void MockRuntime::fail_next(const std::string& kind, const std::string& label,
                            const std::string& text) {
    std::lock_guard<std::mutex> lock(mutex_);
    failures_[{kind, label}] = text;
}

std::vector<std::string> MockRuntime::operations() {
    std::lock_guard<std::mutex> lock(mutex_);
    return operations_;
}

// Returns a copy taken under the lock, so a test can read it while the loop thread changes the
// record.
std::optional<MockWindow> MockRuntime::window(const std::string& label) {
    std::lock_guard<std::mutex> lock(mutex_);
    auto it = windows_.find(label);
    if (it == windows_.end())
        return std::nullopt;
    return it->second;
}

std::vector<std::string> MockRuntime::window_labels() {
    std::lock_guard<std::mutex> lock(mutex_);
    std::vector<std::string> labels;
    for (const auto& [label, w] : windows_) labels.push_back(label);
    return labels;
}

std::optional<int> MockRuntime::exit_code() {
    std::lock_guard<std::mutex> lock(mutex_);
    return exit_code_;
}

void MockRuntime::set_geometry(const std::string& label, PhysicalPosition inner_position,
                               PhysicalSize inner_size, PhysicalSize outer_size) {
    std::lock_guard<std::mutex> lock(mutex_);
    auto it = windows_.find(label);
    if (it == windows_.end())
        return;
    it->second.position = inner_position;
    it->second.inner_size = inner_size;
    it->second.outer_size = outer_size;
}

// ---- backend operations (user-interface thread) ----

Status MockRuntime::build_impl(const AppContext&) {
    record_op("build_app");
    return success();
}

void MockRuntime::run_impl() {
    // Tests drive the mock with start() and never hand it the main thread.
    fatal("the mock backend has no event loop");
}

// Every exit is logged, but only the first code is kept: exit 3 then exit 0 leaves exit_code() at
// 3.
void MockRuntime::exit_impl(int code) {
    std::lock_guard<std::mutex> lock(mutex_);
    operations_.push_back("exit " + std::to_string(code));
    if (!exit_code_)
        exit_code_ = code;
}

Status MockRuntime::create_window_impl(const WebviewWindowBuilder& builder) {
    if (auto failure = injected_failure("build", builder.label))
        return Error{*failure};
    MockWindow w;
    w.options = builder;
    w.options.app = {};
    w.visible = builder.visible;
    // A window built hidden never starts focused, even if the builder asks for focus.
    w.focused = builder.visible && builder.focused;
    w.url = window_start_url(builder.url);
    std::lock_guard<std::mutex> lock(mutex_);
    operations_.push_back("build " + builder.label);
    // A label that already exists has its record replaced.
    windows_[builder.label] = std::move(w);
    return success();
}

// The order matters. An injected failure comes first, then the missing-window error, and only then
// is the operation logged, so failed operations never appear in operations(). The body runs under
// mutex_, and the return statements leave the enclosing function.
#define MOCK_WINDOW_OP(kind, label, body)                       \
    do {                                                        \
        if (auto failure = injected_failure(kind, label))       \
            return Error{*failure};                             \
        std::lock_guard<std::mutex> lock(mutex_);               \
        auto it = windows_.find(label);                         \
        if (it == windows_.end())                               \
            return window_not_found(label);                     \
        operations_.push_back(std::string(kind) + " " + label); \
        MockWindow& w = it->second;                             \
        body;                                                   \
    } while (0)

Status MockRuntime::show_impl(const std::string& label) {
    MOCK_WINDOW_OP("show", label, w.visible = true);
    return success();
}

Status MockRuntime::hide_impl(const std::string& label) {
    // Hiding also takes the focus away.
    MOCK_WINDOW_OP("hide", label, w.visible = false; w.focused = false);
    return success();
}

Status MockRuntime::focus_impl(const std::string& label) {
    MOCK_WINDOW_OP("focus", label, w.focused = true);
    return success();
}

Status MockRuntime::set_position_impl(const std::string& label, PhysicalPosition p) {
    MOCK_WINDOW_OP("position", label, w.position = p);
    return success();
}

Status MockRuntime::navigate_impl(const std::string& label, const std::string& url) {
    MOCK_WINDOW_OP("navigate", label, w.url = url; ++w.navigations);
    // As the real backend: the program's own load ends a waiting return.
    drop_waiting_return(label);
    return success();
}

Status MockRuntime::evaluate_impl(const std::string& label, const std::string& script) {
    MOCK_WINDOW_OP("evaluate", label, w.evaluated_scripts.push_back(script));
    return success();
}
#undef MOCK_WINDOW_OP

// The close is logged even when the handler keeps the window. When on_close_requested returns
// true, the record stays and on_destroyed is not called.
Status MockRuntime::close_impl(const std::string& label) {
    record_op("close " + label);
    if (on_close_requested(label))
        return success();
    {
        std::lock_guard<std::mutex> lock(mutex_);
        windows_.erase(label);
    }
    // Called outside the lock, after the record is gone.
    on_destroyed(label);
    return success();
}

// Reads through window(), which takes its own lock and copies the record.
Result<PhysicalPosition> MockRuntime::inner_position_impl(const std::string& label) {
    std::optional<MockWindow> w = window(label);
    if (!w)
        return window_not_found(label);
    return w->position;
}

Result<PhysicalSize> MockRuntime::inner_size_impl(const std::string& label) {
    std::optional<MockWindow> w = window(label);
    if (!w)
        return window_not_found(label);
    return w->inner_size;
}

Result<PhysicalSize> MockRuntime::outer_size_impl(const std::string& label) {
    std::optional<MockWindow> w = window(label);
    if (!w)
        return window_not_found(label);
    return w->outer_size;
}

Result<std::string> MockRuntime::url_impl(const std::string& label) {
    std::optional<MockWindow> w = window(label);
    if (!w)
        return window_not_found(label);
    return w->url;
}

// ---- events ----

void MockRuntime::start() {
    on_ui_wait([this] { on_ready(); });
}

// The result and the promise live in shared pointers, because the answer may be delivered after
// this returns. on_ui_wait blocks until on_page_call itself returns, so the timeout only bounds an
// answer given later than that. If it runs out, answered stays false, and a late delivery writes
// into a result no one reads.
InvokeResult MockRuntime::invoke_with(IncomingCall call, int timeout_ms) {
    auto result = std::make_shared<InvokeResult>();
    auto done = std::make_shared<std::promise<void>>();
    call.deliver = [result, done](InvokeAnswer answer) {
        result->answered = true;
        result->ok = answer.ok();
        // value carries the JSON on success and the rejection text otherwise.
        result->value = answer.ok() ? answer.value() : answer.error();
        done->set_value();
    };
    std::future<void> answered = done->get_future();
    on_ui_wait([this, call = std::move(call)]() mutable { on_page_call(std::move(call)); });
    if (answered.wait_for(std::chrono::milliseconds(timeout_ms)) != std::future_status::ready) {
        return InvokeResult{};
    }
    return *result;
}

InvokeResult MockRuntime::invoke(const std::string& window_label, const std::string& origin,
                                 const std::string& command, const std::string& json_arguments,
                                 int timeout_ms) {
    IncomingCall call{command, json_arguments, window_label, window_label, origin, origin + "/",
                      {}};
    return invoke_with(std::move(call), timeout_ms);
}

InvokeResult MockRuntime::invoke_bytes(const std::string& window_label, const std::string& origin,
                                       const std::string& command, std::vector<uint8_t> payload,
                                       int timeout_ms) {
    IncomingCall call{
        command, Bytes{std::move(payload)}, window_label, window_label, origin, origin + "/", {}};
    return invoke_with(std::move(call), timeout_ms);
}

// True afterwards means the close handler kept the window.
bool MockRuntime::close_request(const std::string& label) {
    on_ui_wait([this, label] { (void)close_impl(label); });
    return has_window(label);
}

void MockRuntime::window_event(const std::string& label, WindowEventKind kind) {
    on_ui_wait([this, label, kind] { on_window_event(label, kind); });
}

bool MockRuntime::navigation(const std::string& label, const std::string& url) {
    bool allowed = false;
    on_ui_wait([&] { allowed = on_navigation(label, url); });
    return allowed;
}

void MockRuntime::new_window(const std::string& label, const std::string& url) {
    on_ui_wait([&] { on_new_window(label, url); });
}

void MockRuntime::page_load(const std::string& label, const std::string& url, PageLoadEvent event) {
    on_ui_wait([&] { on_page_load(label, url, event); });
}

// The event is passed by reference, so the test sees whatever the handler changed in it.
bool MockRuntime::download(const std::string& label, DownloadEvent& event) {
    bool allowed = false;
    on_ui_wait([&] { allowed = on_download(label, event); });
    return allowed;
}

void MockRuntime::menu_event(const std::string& label, const std::string& item_id) {
    on_ui_wait([&] { on_menu_event(label, item_id); });
}

void MockRuntime::page_lost(const std::string& label) {
    on_ui_wait([&] { on_page_lost(label); });
}

void MockRuntime::unjudged_commit(const std::string& label, const std::string& url) {
    on_ui_wait([&] { (void)on_unjudged_commit(label, url); });
}

// Does only what the backend does for a kept page: it drops a waiting return.
void MockRuntime::page_kept(const std::string& label) {
    on_ui_wait([&] { drop_waiting_return(label); });
}

// Delayed tasks are kept against the mock clock, not real time: none runs until advance() moves
// the clock past its due time.
void MockRuntime::post_after_impl(std::chrono::milliseconds delay, std::function<void()> task) {
    std::lock_guard<std::mutex> lock(mutex_);
    // A zero delay is due at the current time, so even advance(0) runs it.
    delayed_.push_back({now_ + delay, std::move(task)});
}

RecoveryClock::time_point MockRuntime::now_impl() {
    std::lock_guard<std::mutex> lock(mutex_);
    return now_;
}

size_t MockRuntime::delayed_operations() {
    std::lock_guard<std::mutex> lock(mutex_);
    return delayed_.size();
}

// Due tasks are split off under the lock, then run outside it, so they may post new delayed tasks.
// A task posted during the run waits for the next advance, even if it is already due. Example:
// posting 500 ms and then 200 ms and advancing by 1000 runs the 200 ms task first. The sort is
// stable, so tasks due at the same time run in the order they were posted.
void MockRuntime::advance(std::chrono::milliseconds by) {
    on_ui_wait([this, by] {
        std::vector<Delayed> due;
        {
            std::lock_guard<std::mutex> lock(mutex_);
            now_ += by;
            auto first_later =
                std::stable_partition(delayed_.begin(), delayed_.end(),
                                      [this](const Delayed& d) { return d.due <= now_; });
            due.assign(std::make_move_iterator(delayed_.begin()),
                       std::make_move_iterator(first_later));
            delayed_.erase(delayed_.begin(), first_later);
        }
        std::stable_sort(due.begin(), due.end(),
                         [](const Delayed& a, const Delayed& b) { return a.due < b.due; });
        for (Delayed& d : due) d.task();
    });
}

// The cast is unchecked: the handle's runtime must be a MockRuntime.
MockRuntime& runtime_of(const AppHandle& app) {
    return static_cast<MockRuntime&>(*app.runtime);
}

}  // namespace mock
}  // namespace fw
