// A window's way back to its start page: failed loads sorted, the retry timer, the network
// monitor and the reload keys. Everything here runs on the user-interface thread.
#include "load_retry.h"

#include <string>

#include "framework/trace.h"
#include "gtk_runtime.h"
#include "signal_glue.h"

namespace fw::gtk_backend {

namespace {

void trace_failure(const std::string& label, const GError* error) {
    if (error == nullptr)
        return;
    trace_moment("page load failed", label + " " + g_quark_to_string(error->domain) + " " +
                                         std::to_string(error->code));
}

// The key's letter in the first keyboard layout, so that Ctrl+R also works while a layout
// without Latin letters is active, as in other browsers.
guint key_in_first_layout(const GdkEventKey* event) {
    if (event->window == nullptr)
        return 0;
    GdkKeymap* keymap = gdk_keymap_get_for_display(gdk_window_get_display(event->window));
    guint keyval = 0;
    if (!gdk_keymap_translate_keyboard_state(keymap, event->hardware_keycode, GdkModifierType(0), 0,
                                             &keyval, nullptr, nullptr, nullptr)) {
        return 0;
    }
    return gdk_keyval_to_lower(keyval);
}

// F5 alone, or Ctrl+R alone: with another modifier held they are other keys.
bool is_reload_key(const GdkEventKey* event) {
    guint modifiers = event->state & gtk_accelerator_get_default_mod_mask();
    guint key = gdk_keyval_to_lower(event->keyval);
    if (key == GDK_KEY_F5)
        return modifiers == 0;
    if (modifiers != GDK_CONTROL_MASK)
        return false;
    return key == GDK_KEY_r || key_in_first_layout(event) == GDK_KEY_r;
}

// The page main shows is loaded again, also after a load that left it in place (a download,
// a refused or stopped navigation). Without one, the keys load the start page at once, as
// before any page: on the engine's error page (it stands at the failed address, which may be
// anywhere on the service), after an empty answer, on a page whose web process ended, and on
// a page the window refused (reloading about:blank would only be refused again). Either way a
// return to the start page that waits for its time has nothing left to do.
void reload_page(GtkRuntime& runtime, NativeWindow& window) {
    WebKitWebView* webview = window.webview();
    const char* uri = webkit_web_view_get_uri(webview);
    bool kept = window.page_in_place && uri != nullptr;
    if (!kept) {
        trace_moment("reload key: start page", window.label());
        load_main_frame(runtime, window, window.start_url);
        return;
    }
    trace_moment("reload key: reload", window.label());
    runtime.drop_waiting_return(window.label());
    webkit_web_view_reload(webview);
}

bool is_stop_key(const GdkEventKey* event) {
    guint modifiers = event->state & gtk_accelerator_get_default_mod_mask();
    return event->keyval == GDK_KEY_Escape && modifiers == 0;
}

// While a main-frame load from a page the user has waits for its answer, the engine keeps
// that page frozen (no repaint, its timers and requests held): Escape stops the load, as in
// other browsers, and the page goes on. Only then: otherwise the key is the page's own (a
// dialog of the page closes with it, say). A load from no page is left to its limit and the
// retries, which a stop would end for good.
bool stop_waiting_load(NativeWindow& window) {
    if (!window.retry || !window.page_in_place)
        return false;
    WebKitWebView* webview = window.webview();
    if (!webkit_web_view_is_loading(webview) || !window.retry->deadline.uncommitted())
        return false;
    trace_moment("stop key: load stopped", window.label());
    webkit_web_view_stop_loading(webview);
    return true;
}

// Handled on the window before the page sees the key: the page cannot keep the user from
// reloading, as in other browsers.
gboolean on_key_press(const SignalTarget& target, GtkWidget*, GdkEventKey* event) {
    bool reload = is_reload_key(event);
    if (!reload && !is_stop_key(event))
        return FALSE;
    NativeWindow* window = target.runtime->native_window(target.label);
    if (window == nullptr)
        return FALSE;
    if (!reload)
        return stop_waiting_load(*window) ? TRUE : FALSE;
    reload_page(*target.runtime, *window);
    return TRUE;
}

}  // namespace

bool is_transport_failure(const GError* error) {
    if (error == nullptr)
        return false;
    if (error->domain == WEBKIT_POLICY_ERROR || error->domain == WEBKIT_PLUGIN_ERROR ||
        error->domain == WEBKIT_DOWNLOAD_ERROR) {
        return false;
    }
    if (g_error_matches(error, G_IO_ERROR, G_IO_ERROR_CANCELLED))
        return false;
    if (error->domain == WEBKIT_NETWORK_ERROR) {
        return error->code != WEBKIT_NETWORK_ERROR_CANCELLED &&
               error->code != WEBKIT_NETWORK_ERROR_UNKNOWN_PROTOCOL &&
               error->code != WEBKIT_NETWORK_ERROR_FILE_DOES_NOT_EXIST;
    }
    return true;
}

bool holds_a_page(const guchar* data, gsize length) {
    for (gsize i = 0; i < length; ++i) {
        if (data[i] != 0)
            return true;
    }
    return false;
}

namespace {

constexpr const char* BODY_SIZE_WORLD = "fw-page-check";
constexpr const char* BODY_SIZE_SCRIPT =
    "(function () { var entry = performance.getEntriesByType('navigation')[0];"
    " return entry ? entry.decodedBodySize : -1; })()";

void on_body_size(GObject* webview, GAsyncResult* result, gpointer data) {
    std::unique_ptr<std::function<void(gint64)>> done(
        static_cast<std::function<void(gint64)>*>(data));
    GError* failure = nullptr;
    JSCValue* value =
        webkit_web_view_evaluate_javascript_finish(WEBKIT_WEB_VIEW(webview), result, &failure);
    GErrorPtr error(failure);
    GObjectPtr<JSCValue> held(value);
    gint64 size = value != nullptr && jsc_value_is_number(value)
                      ? static_cast<gint64>(jsc_value_to_double(value))
                      : -1;
    guarded("the body size of a finished page", [&done, size] { (*done)(size); });
}

}  // namespace

void ask_body_size(WebKitWebView* webview, std::function<void(gint64)> done) {
    auto* held = new std::function<void(gint64)>(std::move(done));
    webkit_web_view_evaluate_javascript(webview, BODY_SIZE_SCRIPT, -1, BODY_SIZE_WORLD, nullptr,
                                        nullptr, on_body_size, held);
}

bool engine_shows_error_page(const GError* error) {
    if (error == nullptr)
        return false;
    return !g_error_matches(error, WEBKIT_NETWORK_ERROR, WEBKIT_NETWORK_ERROR_CANCELLED) &&
           !g_error_matches(error, WEBKIT_POLICY_ERROR,
                            WEBKIT_POLICY_ERROR_FRAME_LOAD_INTERRUPTED_BY_POLICY_CHANGE) &&
           !g_error_matches(error, WEBKIT_PLUGIN_ERROR, WEBKIT_PLUGIN_ERROR_WILL_HANDLE_LOAD);
}

bool answers_without_page(WebKitURIResponse* response) {
    if (response == nullptr)
        return false;
    guint status = webkit_uri_response_get_status_code(response);
    return status == 204 || status == 205;
}

bool fails_without_page(const GError* error, bool answered_without_page) {
    if (is_transport_failure(error))
        return true;
    return answered_without_page &&
           g_error_matches(error, WEBKIT_POLICY_ERROR,
                           WEBKIT_POLICY_ERROR_FRAME_LOAD_INTERRUPTED_BY_POLICY_CHANGE);
}

AnswerDeadline::AnswerDeadline(WebKitWebView* webview, std::chrono::milliseconds limit,
                               std::function<bool()> spared)
    : webview_(webview), limit_(limit), spared_(std::move(spared)) {
    handler_ = g_signal_connect(webview_, "load-changed",
                                G_CALLBACK(&AnswerDeadline::on_load_changed), this);
    authenticate_handler_ = g_signal_connect(webview_, "authenticate",
                                             G_CALLBACK(&AnswerDeadline::on_authenticate), this);
}

AnswerDeadline::~AnswerDeadline() {
    disarm();
    drop_sign_in();
    g_signal_handler_disconnect(webview_, handler_);
    g_signal_handler_disconnect(webview_, authenticate_handler_);
}

void AnswerDeadline::disarm() {
    if (timer_ == 0)
        return;
    g_source_remove(timer_);
    timer_ = 0;
}

void AnswerDeadline::arm() {
    disarm();
    timer_ = g_timeout_add_full(G_PRIORITY_DEFAULT, static_cast<guint>(limit_.count()),
                                &AnswerDeadline::on_limit, this, nullptr);
}

void AnswerDeadline::note_response(WebKitURIResponse* response) {
    answered_without_page_ = answers_without_page(response);
}

void AnswerDeadline::drop_sign_in() {
    if (dialog_search_ != 0) {
        g_source_remove(dialog_search_);
        dialog_search_ = 0;
    }
    if (dialog_ != nullptr) {
        g_signal_handler_disconnect(dialog_, dialog_handler_);
        g_object_remove_weak_pointer(G_OBJECT(dialog_), reinterpret_cast<gpointer*>(&dialog_));
        dialog_ = nullptr;
    }
    if (sign_in_ == nullptr)
        return;
    for (gulong& handler : sign_in_handlers_) {
        g_signal_handler_disconnect(sign_in_, handler);
        handler = 0;
    }
    g_object_unref(sign_in_);
    sign_in_ = nullptr;
}

void AnswerDeadline::on_load_changed(WebKitWebView*, WebKitLoadEvent event, gpointer self) {
    auto* deadline = static_cast<AnswerDeadline*>(self);
    switch (event) {
        case WEBKIT_LOAD_STARTED:
            deadline->drop_sign_in();
            deadline->expired_ = false;
            deadline->answered_without_page_ = false;
            deadline->uncommitted_ = true;
            deadline->limited_ = !deadline->spared_ || !deadline->spared_();
            if (deadline->limited_) {
                deadline->arm();
            } else {
                deadline->disarm();
            }
            return;
        case WEBKIT_LOAD_REDIRECTED:
            if (deadline->limited_ && deadline->sign_in_ == nullptr)
                deadline->arm();
            return;
        case WEBKIT_LOAD_COMMITTED:
        case WEBKIT_LOAD_FINISHED:
            deadline->uncommitted_ = false;
            deadline->drop_sign_in();
            deadline->disarm();
            return;
    }
}

// The engine asks before its dialog shows (its own handler runs after this one). A sign-in
// for a load whose limit runs holds the limit until it is answered.
gboolean AnswerDeadline::on_authenticate(WebKitWebView*, WebKitAuthenticationRequest* request,
                                         gpointer self) {
    auto* deadline = static_cast<AnswerDeadline*>(self);
    guarded("the sign-in's hold on the time limit", [deadline, request] {
        if (deadline->timer_ == 0 && deadline->sign_in_ == nullptr)
            return;
        trace_moment("page load sign-in asked", std::to_string(deadline->limit_.count()));
        deadline->disarm();
        deadline->drop_sign_in();
        deadline->sign_in_ = WEBKIT_AUTHENTICATION_REQUEST(g_object_ref(request));
        deadline->sign_in_handlers_[0] = g_signal_connect(
            request, "authenticated", G_CALLBACK(&AnswerDeadline::on_sign_in_given), deadline);
        deadline->sign_in_handlers_[1] = g_signal_connect(
            request, "cancelled", G_CALLBACK(&AnswerDeadline::on_sign_in_cancelled), deadline);
        deadline->dialog_search_ =
            g_idle_add_full(G_PRIORITY_HIGH, &AnswerDeadline::find_dialog, deadline, nullptr);
    });
    return FALSE;
}

namespace {

void note_dialog(GtkWidget* child, gpointer found) {
    if (g_strcmp0(G_OBJECT_TYPE_NAME(child), "WebKitAuthenticationDialog") == 0)
        *static_cast<GtkWidget**>(found) = child;
}

}  // namespace

// Once the signal is over, the engine's dialog (if it shows one) is a child of the view; it
// goes when the user gives the credentials or cancels.
gboolean AnswerDeadline::find_dialog(gpointer self) {
    auto* deadline = static_cast<AnswerDeadline*>(self);
    guarded("the search for the sign-in dialog", [deadline] {
        deadline->dialog_search_ = 0;
        GtkWidget* dialog = nullptr;
        gtk_container_forall(GTK_CONTAINER(deadline->webview_), note_dialog, &dialog);
        if (dialog == nullptr)
            return;
        deadline->dialog_ = dialog;
        g_object_add_weak_pointer(G_OBJECT(dialog),
                                  reinterpret_cast<gpointer*>(&deadline->dialog_));
        deadline->dialog_handler_ = g_signal_connect(
            dialog, "destroy", G_CALLBACK(&AnswerDeadline::on_dialog_gone), deadline);
    });
    return G_SOURCE_REMOVE;
}

void AnswerDeadline::on_sign_in_given(WebKitAuthenticationRequest*, WebKitCredential*,
                                      gpointer self) {
    static_cast<AnswerDeadline*>(self)->end_sign_in();
}

void AnswerDeadline::on_sign_in_cancelled(WebKitAuthenticationRequest*, gpointer self) {
    static_cast<AnswerDeadline*>(self)->end_sign_in();
}

void AnswerDeadline::on_dialog_gone(GtkWidget*, gpointer self) {
    static_cast<AnswerDeadline*>(self)->end_sign_in();
}

// The limit runs afresh from the answer.
void AnswerDeadline::end_sign_in() {
    guarded("the end of a sign-in", [this] {
        if (sign_in_ == nullptr)
            return;
        trace_moment("page load sign-in ended", std::to_string(limit_.count()));
        drop_sign_in();
        if (limited_ && uncommitted_ && webkit_web_view_is_loading(webview_))
            arm();
    });
}

gboolean AnswerDeadline::on_limit(gpointer self) {
    auto* deadline = static_cast<AnswerDeadline*>(self);
    guarded("the page answer's time limit", [deadline] {
        deadline->timer_ = 0;
        deadline->expired_ = true;
        trace_moment("page load unanswered", std::to_string(deadline->limit_.count()));
        webkit_web_view_stop_loading(deadline->webview_);
    });
    return G_SOURCE_REMOVE;
}

namespace {

NetworkState network_state(GNetworkMonitor* monitor) {
    if (monitor == nullptr)
        return {};
    return {g_network_monitor_get_network_available(monitor) != FALSE,
            static_cast<int>(g_network_monitor_get_connectivity(monitor))};
}

}  // namespace

StartPageRetryWatch::StartPageRetryWatch(std::string label, WebKitWebView* webview,
                                         std::function<bool()> page_in_place,
                                         std::function<void()> load_start_page)
    : state(network_state(g_network_monitor_get_default())),
      deadline(webview, UNANSWERED_LOAD_LIMIT, page_in_place),
      label_(std::move(label)),
      page_in_place_(std::move(page_in_place)),
      load_start_page_(std::move(load_start_page)),
      monitor_(g_network_monitor_get_default()) {
    if (monitor_ != nullptr) {
        network_handler_ =
            g_signal_connect(monitor_, "network-changed",
                             G_CALLBACK(&StartPageRetryWatch::on_network_changed), this);
    }
}

StartPageRetryWatch::~StartPageRetryWatch() {
    cancel_timer();
    if (network_handler_ != 0)
        g_signal_handler_disconnect(monitor_, network_handler_);
}

void StartPageRetryWatch::cancel_timer() {
    if (timer_ == 0)
        return;
    g_source_remove(timer_);
    timer_ = 0;
}

void StartPageRetryWatch::apply(RetryAnswer answer) {
    switch (answer.step) {
        case RetryStep::None:
            return;
        case RetryStep::StopWaiting:
            cancel_timer();
            return;
        case RetryStep::Wait:
            cancel_timer();
            trace_moment("page load retry in", label_ + " " + std::to_string(answer.delay.count()));
            timer_ =
                g_timeout_add_full(G_PRIORITY_DEFAULT, static_cast<guint>(answer.delay.count()),
                                   &StartPageRetryWatch::on_timer, this, nullptr);
            return;
        case RetryStep::LoadNow:
            cancel_timer();
            break;
    }
    // A page of the window's came meanwhile by a load of none of the window's own (a step in
    // the history): the retry has nothing to rescue, and never replaces a page the user has.
    if (page_in_place_()) {
        trace_moment("page load retry dropped: page in place", label_);
        return;
    }
    trace_moment("page load retry", label_);
    load_start_page_();
}

gboolean StartPageRetryWatch::on_timer(gpointer self) {
    auto* watch = static_cast<StartPageRetryWatch*>(self);
    guarded("the page load retry timer", [watch] {
        watch->timer_ = 0;
        watch->apply(watch->state.timer_due());
    });
    return G_SOURCE_REMOVE;
}

// GIO reports "available" at every change of route or address, whether or not anything came
// back; the state machine judges the change from the monitor's state.
void StartPageRetryWatch::on_network_changed(GNetworkMonitor* monitor, gboolean, gpointer self) {
    auto* watch = static_cast<StartPageRetryWatch*>(self);
    guarded("the network monitor's signal handler", [watch, monitor] {
        NetworkState now = network_state(monitor);
        trace_moment("network changed",
                     watch->label_ + (now.available ? " available" : " unavailable"));
        RetryAnswer answer = watch->state.network_changed(now);
        if (answer.step == RetryStep::LoadNow)
            trace_moment("network back", watch->label_);
        watch->apply(answer);
    });
}

std::unique_ptr<StartPageRetryWatch> new_start_page_retry_watch(GtkRuntime& runtime,
                                                                const std::string& label,
                                                                WebKitWebView* webview) {
    auto page_in_place = [&runtime, label] {
        NativeWindow* window = runtime.native_window(label);
        return window != nullptr && window->page_in_place;
    };
    // The window outlives its watch, which it owns; it may be on its way out.
    auto load_start_page = [&runtime, label] {
        NativeWindow* window = runtime.native_window(label);
        if (window == nullptr || window->closing)
            return;
        load_main_frame(runtime, *window, window->start_url);
    };
    return std::make_unique<StartPageRetryWatch>(label, webview, page_in_place, load_start_page);
}

void retry_after_failed_load(NativeWindow& window, const GError* error) {
    trace_failure(window.label(), error);
    if (!window.retry)
        return;
    AnswerDeadline& deadline = window.retry->deadline;
    bool unanswered = deadline.expired();
    deadline.disarm();
    // The user keeps the page main shows: nothing of theirs is to be rescued.
    if (window.page_in_place)
        return;
    bool no_page = unanswered || fails_without_page(error, deadline.answered_without_page());
    window.retry->apply(window.retry->state.load_failed(no_page));
}

void retry_after_main_response(NativeWindow& window, WebKitURIResponse* response) {
    if (window.retry)
        window.retry->deadline.note_response(response);
}

void retry_after_empty_page(NativeWindow& window) {
    trace_moment("page load finished empty", window.label());
    window.load_failed = true;
    window.page_in_place = false;
    if (window.retry)
        window.retry->apply(window.retry->state.load_failed(true));
}

void retry_after_page_loaded(NativeWindow& window) {
    if (window.retry)
        window.retry->apply(window.retry->state.page_loaded());
}

void retry_after_load_requested(NativeWindow& window) {
    if (window.retry)
        window.retry->apply(window.retry->state.load_requested());
}

void watch_reload_keys(GtkRuntime& runtime, GtkWidget* window, const std::string& label) {
    connect_signal(window, "key-press-event", &on_key_press, SignalTarget{&runtime, label});
}

}  // namespace fw::gtk_backend
