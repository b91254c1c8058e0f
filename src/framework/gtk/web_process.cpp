// A window that loses its page: its web process ended (a crash, the memory limit, a kill), or
// its main frame committed to an address that its navigation hook refuses. Left alone the
// engine shows nothing in the first case and the refused page in the second; the runtime
// sends the window back to its start page instead (Runtime::on_page_lost and
// Runtime::on_unjudged_commit, with their back-off). Here the losses the program causes on
// purpose are told apart from the others.
//
// Several webviews may share a web process (a related view shares its spare's), and then
// each of them hears of the process's end: each finds its own way back. The engine names a
// termination that some webview asked for as "by API", whichever webview it was: only the
// window whose page was dropped on purpose takes it for a drop.
#include <string>

#include "framework/trace.h"
#include "gtk_runtime.h"
#include "signal_glue.h"

namespace fw::gtk_backend {

namespace {

const char* termination_name(WebKitWebProcessTerminationReason reason) {
    switch (reason) {
        case WEBKIT_WEB_PROCESS_CRASHED:
            return "web process crashed";
        case WEBKIT_WEB_PROCESS_EXCEEDED_MEMORY_LIMIT:
            return "web process exceeded its memory limit";
        case WEBKIT_WEB_PROCESS_TERMINATED_BY_API:
            return "web process terminated on request";
    }
    return "web process ended";
}

void on_web_process_terminated(const SignalTarget& target, WebKitWebView*,
                               WebKitWebProcessTerminationReason reason) {
    GtkRuntime& runtime = *target.runtime;
    NativeWindow* window = runtime.native_window(target.label);
    if (window == nullptr || window->closing)
        return;
    trace_moment(termination_name(reason), target.label);
    window->page_in_place = false;
    // Dropped on purpose: showing the window loads it again.
    if (window->page_discarded)
        return;
    // A hidden window that could have dropped its page anyway takes the loss as a drop, so
    // that nothing loads a page nobody sees.
    if (window->discard_page_when_hidden && window->hidden_on_request) {
        window->page_discarded = true;
        return;
    }
    runtime.on_page_lost(target.label);
}

gboolean run_delayed(gpointer data) {
    auto* task = static_cast<std::function<void()>*>(data);
    guarded("a delayed operation", [task] { (*task)(); });
    return G_SOURCE_REMOVE;
}

void drop_delayed(gpointer data) {
    delete static_cast<std::function<void()>*>(data);
}

}  // namespace

void watch_lost_pages(GtkRuntime& runtime, WebKitWebView* webview, const std::string& label) {
    SignalTarget target{&runtime, label};
    connect_signal(webview, "web-process-terminated", &on_web_process_terminated, target);
}

// The main frame's address at its commit is the page it now shows. A commit the hook has
// allowed already needs no second question: it asks about the rest, a blank page that a
// script of the page went to without asking.
void judge_committed_page(GtkRuntime& runtime, const std::string& label, WebKitWebView* webview) {
    NativeWindow* window = runtime.native_window(label);
    const char* uri = webkit_web_view_get_uri(webview);
    if (window == nullptr || window->closing || uri == nullptr)
        return;
    if (hook_allowed(window->navigation, uri))
        return;
    window->page_refused = runtime.on_unjudged_commit(label, uri);
}

void GtkRuntime::post_after_impl(std::chrono::milliseconds delay, std::function<void()> task) {
    auto* held = new std::function<void()>(std::move(task));
    g_timeout_add_full(G_PRIORITY_DEFAULT, static_cast<guint>(delay.count()), run_delayed, held,
                       drop_delayed);
}

}  // namespace fw::gtk_backend
