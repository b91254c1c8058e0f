// The backend-independent part of the runtime: managed state, the window table, the ordered
// queue to the user-interface thread, the access check and answers of command calls.
#include "runtime.h"

#include <cstdlib>

#include "acl.h"
#include "fatal.h"
#include "trace.h"

namespace fw {

// One value per type. A second registration of a type goes to fatal, and emplace would not replace
// the first value anyway.
void Runtime::register_state(std::type_index type, std::shared_ptr<void> value) {
    if (states_.count(type) != 0) {
        fatal("state already managed", type.name());
    }
    states_.emplace(type, std::move(value));
}

// Asking for a type that was never registered goes to fatal. Registered values are handed out
// shared, never copied.
std::shared_ptr<void> Runtime::state(std::type_index type) {
    auto it = states_.find(type);
    if (it == states_.end()) {
        fatal("state not managed", type.name());
    }
    return it->second;
}

// The context is kept only when the backend built successfully, so built() stays false after a
// failure and context() must not be used then.
Status Runtime::build(AppContext context) {
    Status built = build_impl(context);
    if (!built)
        return built;
    context_ = std::move(context);
    return success();
}

void Runtime::run() {
    run_impl();
    std::abort();  // run_impl never returns
}

// On the user-interface thread the backend exits at once. Elsewhere the exit is queued behind
// earlier tasks. When nothing can be queued any more, the calling thread ends the process itself.
void Runtime::exit(int code) {
    if (is_ui_thread_impl()) {
        exit_impl(code);
        return;
    }
    if (!post_impl([this, code] { exit_impl(code); })) {
        std::exit(code);
    }
}

// ---- windows ----

bool Runtime::has_window(std::string_view label) {
    std::lock_guard<std::mutex> lock(windows_mutex_);
    return windows_.find(label) != windows_.end();
}

std::optional<Runtime::WindowRecord> Runtime::record(const std::string& label) {
    std::lock_guard<std::mutex> lock(windows_mutex_);
    auto it = windows_.find(label);
    if (it == windows_.end())
        return std::nullopt;
    return it->second;
}

// Runs on the user-interface thread and waits there for the outcome. The record goes in before the
// backend creates the window, so the label is taken and the hooks can be found while creation
// runs.
Result<Window> Runtime::build_window(WebviewWindowBuilder builder) {
    std::function<Result<Window>()> create = [this,
                                              builder = std::move(builder)]() -> Result<Window> {
        {
            std::lock_guard<std::mutex> lock(windows_mutex_);
            // A duplicate label is refused before anything is created; the existing window keeps
            // its record.
            if (windows_.count(builder.label) != 0) {
                return window_label_taken(builder.label);
            }
            WindowRecord rec{builder};
            rec.builder.app = {};  // the record must not keep the runtime alive
            windows_.emplace(builder.label, std::move(rec));
        }
        Status created = create_window_impl(builder);
        // A failed creation removes the record again, so the label is free for a later attempt.
        if (!created) {
            std::lock_guard<std::mutex> lock(windows_mutex_);
            windows_.erase(builder.label);
            return created.failure();
        }
        return Window{handle(), builder.label};
    };
    return call_ui(std::move(create));
}

Error window_not_found(const std::string& label) {
    return Error{"window `" + label + "` not found"};
}

Error window_label_taken(const std::string& label) {
    return Error{"a window with label `" + label + "` already exists"};
}

// Off the user-interface thread the Status of fn is dropped. Success then only means the task was
// queued, not that it worked.
Status Runtime::post_ui(std::function<Status()> fn) {
    if (is_ui_thread_impl())
        return fn();
    if (!post_impl([fn = std::move(fn)] { (void)fn(); })) {
        return Error{"the user-interface thread is gone"};
    }
    return success();
}

// Window requests check the label again on the user-interface thread: the window may have
// closed between the caller's lookup and the request.
Status Runtime::window_request(const std::string& label, std::function<Status()> impl) {
    return post_ui([this, label, impl = std::move(impl)]() -> Status {
        if (!has_window(label))
            return window_not_found(label);
        return impl();
    });
}

// Called off the user-interface thread, each of these answers success once queued, and the
// operation's own error, including window_not_found, is lost. On that thread the error comes back
// directly.
Status Runtime::show(const std::string& label) {
    return window_request(label, [this, label] { return show_impl(label); });
}
Status Runtime::hide(const std::string& label) {
    return window_request(label, [this, label] { return hide_impl(label); });
}
Status Runtime::focus(const std::string& label) {
    return window_request(label, [this, label] { return focus_impl(label); });
}
Status Runtime::request_close(const std::string& label) {
    return window_request(label, [this, label] { return close_impl(label); });
}
Status Runtime::set_position(const std::string& label, PhysicalPosition p) {
    return window_request(label, [this, label, p] { return set_position_impl(label, p); });
}
Status Runtime::navigate(const std::string& label, const Url& url) {
    return window_request(label,
                          [this, label, href = url.href] { return navigate_impl(label, href); });
}
Status Runtime::evaluate(const std::string& label, std::string script) {
    return window_request(
        label, [this, label, script = std::move(script)] { return evaluate_impl(label, script); });
}

// Queries block the caller until the user-interface thread answers through call_ui. On that thread
// itself they run at once, so the thread never waits on its own queue.
Result<PhysicalPosition> Runtime::inner_position(const std::string& label) {
    return window_query<PhysicalPosition>(label,
                                          [this, label] { return inner_position_impl(label); });
}

Result<PhysicalSize> Runtime::inner_size(const std::string& label) {
    return window_query<PhysicalSize>(label, [this, label] { return inner_size_impl(label); });
}

Result<PhysicalSize> Runtime::outer_size(const std::string& label) {
    return window_query<PhysicalSize>(label, [this, label] { return outer_size_impl(label); });
}

// The backend's address text must parse as a Url; a window showing something unparseable answers
// with an error instead.
Result<Url> Runtime::url(const std::string& label) {
    return call_ui<Result<Url>>([this, label]() -> Result<Url> {
        if (!has_window(label))
            return window_not_found(label);
        Result<std::string> text = url_impl(label);
        if (!text)
            return text.failure();
        std::optional<Url> parsed = parse_url(text.value());
        if (!parsed)
            return Error{"the webview shows no valid URL"};
        return *parsed;
    });
}

// The responder's answered flag lets only the first answer through; later answers and a null
// responder are dropped. Only the deliver function is captured, so a queued task does not hold the
// responder.
void Runtime::answer(const std::shared_ptr<InvokeResponder>& responder, InvokeAnswer answer) {
    if (!responder || responder->answered.test_and_set())
        return;
    auto deliver = responder->deliver;
    if (is_ui_thread_impl()) {
        deliver(std::move(answer));
        return;
    }
    post_impl([deliver, answer = std::move(answer)]() mutable { deliver(std::move(answer)); });
}

// ---- events from the backend ----

void Runtime::on_ready() {
    trace_moment("event loop ready");
    // Windows marked create_at_start are built in configuration order. Any failure goes to fatal.
    // This reads context_ without a check, so it needs a successful build first.
    for (const WindowDefinition& def : context_->configuration.windows) {
        if (!def.create_at_start)
            continue;
        WebviewWindowBuilder b =
            new_webview_window_builder(handle(), def.label, WindowUrl::local(def.page));
        b.title = def.title;
        b.inner_size = def.inner_size;
        b.min_inner_size = def.min_inner_size;
        b.centered = def.centered;
        b.visible = def.visible;
        b.discard_page_when_hidden = def.discard_page_when_hidden;
        Result<Window> built = build_window(std::move(b));
        if (!built)
            fatal("Failed to setup app: " + built.error());
    }
}

bool Runtime::on_navigation(const std::string& label, const std::string& url) {
    // record returns a copy taken under windows_mutex_, so the hooks below run without the lock
    // held and may call window operations such as has_window without blocking on it.
    std::optional<WindowRecord> rec = record(label);
    // An unknown window, or one without a navigation hook, lets every address through.
    if (!rec || !rec->builder.on_navigation)
        return true;
    std::optional<Url> parsed = parse_url(url);
    // An address that does not even parse is never a place a window is meant to go.
    if (!parsed)
        return false;
    return rec->builder.on_navigation(*parsed);
}

void Runtime::on_new_window(const std::string& label, const std::string& url) {
    std::optional<WindowRecord> rec = record(label);
    if (!rec || !rec->builder.on_new_window)
        return;
    // An address that does not parse is ignored without calling the hook; the same holds for page
    // loads below.
    std::optional<Url> parsed = parse_url(url);
    if (!parsed)
        return;
    rec->builder.on_new_window(*parsed);
}

void Runtime::on_page_load(const std::string& label, const std::string& url, PageLoadEvent event) {
    std::optional<WindowRecord> rec = record(label);
    if (!rec || !rec->builder.on_page_load)
        return;
    std::optional<Url> parsed = parse_url(url);
    if (!parsed)
        return;
    rec->builder.on_page_load(Window{handle(), label}, *parsed, event);
}

bool Runtime::on_download(const std::string& label, DownloadEvent& event) {
    std::optional<WindowRecord> rec = record(label);
    // Without a hook nothing of the page is written anywhere.
    if (!rec || !rec->builder.on_download)
        return false;
    return rec->builder.on_download(Window{handle(), label}, event);
}

void Runtime::on_menu_event(const std::string& label, const std::string& item_id) {
    std::optional<WindowRecord> rec = record(label);
    if (!rec || !rec->builder.on_menu_event)
        return;
    rec->builder.on_menu_event(Window{handle(), label}, item_id);
}

// Listeners run in the order added, all on the same event. The answer is whatever close_prevented
// holds once every listener has run.
bool Runtime::on_close_requested(const std::string& label) {
    WindowEvent event{WindowEventKind::CloseRequested, false};
    Window window{handle(), label};
    for (auto& listener : listeners_) listener(window, event);
    return event.close_prevented;
}

void Runtime::on_window_event(const std::string& label, WindowEventKind kind) {
    WindowEvent event{kind, false};
    Window window{handle(), label};
    for (auto& listener : listeners_) listener(window, event);
}

// The record and the recovery state go before the Destroyed listeners run, so has_window is
// already false for them. A waiting return is cancelled too, because its timer no longer finds the
// entry.
void Runtime::on_destroyed(const std::string& label) {
    {
        std::lock_guard<std::mutex> lock(windows_mutex_);
        windows_.erase(label);
    }
    recoveries_.erase(label);
    on_window_event(label, WindowEventKind::Destroyed);
}

// Events for a window without a record are ignored. The page-lost hook runs before the return is
// started.
void Runtime::on_page_lost(const std::string& label) {
    std::optional<WindowRecord> rec = record(label);
    if (!rec)
        return;
    trace_moment("page lost", label);
    if (rec->builder.on_page_lost)
        rec->builder.on_page_lost(Window{handle(), label});
    return_to_start_page(label);
}

// False both when the window is gone and when the hook allows the address. Only a refusal starts a
// return, and then the answer is true.
bool Runtime::on_unjudged_commit(const std::string& label, const std::string& url) {
    if (!has_window(label) || on_navigation(label, url))
        return false;
    trace_moment("refused page committed", label);
    return_to_start_page(label);
    return true;
}

// Clearing waiting makes the pending timer's id check fail, so its load is skipped. in_a_row and
// last_return stay, so the back-off still counts this return.
void Runtime::drop_waiting_return(const std::string& label) {
    auto it = recoveries_.find(label);
    if (it == recoveries_.end() || !it->second.waiting)
        return;
    trace_moment("waiting return dropped", label);
    it->second.waiting.reset();
}

void Runtime::return_to_start_page(const std::string& label) {
    // The first loss of a label creates its entry. While a return waits, further losses neither
    // raise the count nor start a second timer.
    PageRecovery& recovery = recoveries_[label];
    if (recovery.waiting)
        return;
    std::chrono::milliseconds wait = next_return_wait(recovery, now_impl());
    if (wait.count() == 0) {
        load_start_page(label);
        return;
    }
    // Ids only grow, so a timer from a dropped wait, or from an earlier window with this label,
    // never matches a later wait.
    unsigned long id = ++last_return_wait_;
    recovery.waiting = id;
    // The timer holds the runtime weakly: it keeps nothing alive, and does nothing if the runtime
    // has gone when it fires.
    std::weak_ptr<Runtime> weak = weak_from_this();
    post_after_impl(wait, [weak, label, id] {
        std::shared_ptr<Runtime> self = weak.lock();
        if (!self)
            return;
        auto it = self->recoveries_.find(label);
        // The wait was dropped, or went with its window (a new one may have the label now).
        if (it == self->recoveries_.end() || it->second.waiting != id)
            return;
        it->second.waiting.reset();
        self->load_start_page(label);
    });
}

// Nothing happens when the window has gone meanwhile. Any failure of the navigation is not
// reported.
void Runtime::load_start_page(const std::string& label) {
    std::optional<WindowRecord> rec = record(label);
    if (!rec)
        return;
    (void)navigate_impl(label, window_start_url(rec->builder.url));
}

bool Runtime::calls_in_flight(const std::string& label) const {
    return calls_in_flight_.count(label) != 0;
}

// Counts per label. When the last unanswered call of a window is answered, its entry goes and the
// backend is told. Labels with no entry are ignored.
void Runtime::call_settled(const std::string& label) {
    auto it = calls_in_flight_.find(label);
    if (it == calls_in_flight_.end())
        return;
    if (--it->second > 0)
        return;
    calls_in_flight_.erase(it);
    page_calls_settled_impl(label);
}

Error command_name_too_long() {
    return Error{"Command name longer than " + std::to_string(MAX_COMMAND_NAME) + " bytes"};
}

Error call_arguments_too_large(std::string_view command) {
    return Error{"Command " + std::string(command) + ": arguments larger than " +
                 std::to_string(MAX_CALL_ARGUMENTS) + " bytes"};
}

namespace {

// The size in bytes of either form: the JSON text or the raw payload.
size_t arguments_size(const std::variant<std::string, Bytes>& arguments) {
    if (const auto* text = std::get_if<std::string>(&arguments))
        return text->size();
    return std::get<Bytes>(arguments).data.size();
}

}  // namespace

// The name length is checked before the access list, so an overlong name is never echoed. Before
// build there is no context, so every call is refused.
Status Runtime::admit_page_call(const IncomingCall& call) {
    if (call.command.size() > MAX_COMMAND_NAME)
        return command_name_too_long();
    CallSite site{call.command, call.window_label, call.webview_label, call.origin, call.url};
    if (!context_ || !is_call_allowed(context_->allow_list, site))
        return Error{"Command " + call.command + " not allowed by ACL"};
    return success();
}

void Runtime::on_page_call(IncomingCall incoming) {
    trace_moment("page call", incoming.command + " " + incoming.window_label);
    auto responder = std::make_shared<InvokeResponder>();
    std::string label = incoming.window_label;
    // Counted before any check, so that every path, rejections included, settles through the
    // wrapped deliver and the count returns to zero.
    ++calls_in_flight_[label];
    responder->deliver = [this, label, deliver = std::move(incoming.deliver)](InvokeAnswer a) {
        deliver(std::move(a));
        call_settled(label);
    };

    Status admitted = admit_page_call(incoming);
    if (!admitted) {
        answer(responder, Error{admitted.error()});
        return;
    }
    // Checked only after admission, so a refused caller never learns about the size limit, and the
    // echoed command is already bounded by MAX_COMMAND_NAME.
    if (arguments_size(incoming.arguments) > MAX_CALL_ARGUMENTS) {
        answer(responder, call_arguments_too_large(incoming.command));
        return;
    }

    InvokeCall call{incoming.command,
                    std::move(incoming.arguments),
                    handle(),
                    incoming.window_label,
                    incoming.webview_label,
                    incoming.origin,
                    responder};
    // A handler that returns true takes on answering through the responder in the call; false, or
    // no handler at all, answers that the command was not found.
    bool handled = invoke_handler_ && invoke_handler_(call);
    if (!handled) {
        answer(responder, Error{"Command " + incoming.command + " not found"});
    }
}

}  // namespace fw
