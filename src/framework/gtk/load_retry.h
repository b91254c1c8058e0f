// The engine's side of a window's way back to its start page (framework/load_retry.h): which
// failed loads are for want of a connection, the window's one retry timer, the system's
// network monitor, and the reload keys.
#pragma once

#include <gtk/gtk.h>
#include <webkit2/webkit2.h>

#include <chrono>
#include <functional>
#include <memory>
#include <string>

#include "framework/load_retry.h"

namespace fw::gtk_backend {

class GtkRuntime;
class NativeWindow;

// Whether a failed load failed for want of a connection or of an answer: judged by what its
// end means rather than by a list of errors, since the engine reports such failures under
// GIO's, libsoup's and its own domains (a dead network process is its "internal error",
// bytes that are no HTTP a libsoup error). Everything is, but a load that a policy decision
// stopped or that was cancelled, an unknown scheme, a missing file and a plug-in's failure.
bool is_transport_failure(const GError* error);

// Whether the main resource of a finished load holds anything: the engine calls a load
// finished whose answer was cut short in its headers and then closed cleanly, and gives it a
// status and an empty document (a lone NUL byte).
bool holds_a_page(const guchar* data, gsize length);
// Asks the view's page, in a script world of the program's own, how many bytes of body its
// main document brought (its navigation timing); `done` gets the count, or -1 when the page
// cannot tell. A count above 0 makes the document a page without copying it over from the web
// process, as reading it for holds_a_page would, whatever its size.
void ask_body_size(WebKitWebView* webview, std::function<void(gint64)> done);

// Whether the engine replaces what the view shows with its error page after a failed load,
// as it does unless the load was stopped, its answer went to a download or was refused (the
// policy changed), or a plug-in took it over. The window's own handler may still keep it
// from doing so.
bool engine_shows_error_page(const GError* error);

// Whether the answer to a main-frame load is one without a page and without a download
// (204 No Content, 205 Reset Content): the engine then ends the load as interrupted by a
// change of policy, as it ends a download or a refused answer, and shows nothing new.
bool answers_without_page(WebKitURIResponse* response);

// Whether a failed main-frame load leaves the window without an answer of the service: it
// failed for want of a connection or of an answer, or its answer brought no page
// (`answered_without_page`, see answers_without_page).
bool fails_without_page(const GError* error, bool answered_without_page);

// Follows a webview's main-frame loads: gives each a time limit for its page to arrive,
// which the engine never gives up waiting for. Past the limit with nothing of the page shown
// (no commit; the engine shows nothing of a page before its first 512 bytes or its end), the
// load is stopped, and its failure (the engine says "cancelled") then counts as one for want
// of an answer. A redirect starts the limit again. A load that starts while `spared` holds
// gets no limit: the window keeps a page the user has, and waits as a browser does.
//
// While a sign-in the server or a proxy asked for is open (the engine's dialog, or whoever
// handles the view's "authenticate"), the limit does not run: the user is answering, not the
// server. Once the sign-in is answered, the load's limit starts again from then: the engine's
// dialog closed (credentials given or cancelled), or the request said "cancelled" or
// "authenticated". The engine says "authenticated" only once the server took the
// credentials, so for credentials given through its dialog the dialog's end tells.
class AnswerDeadline {
  public:
    AnswerDeadline(WebKitWebView* webview, std::chrono::milliseconds limit,
                   std::function<bool()> spared = {});
    ~AnswerDeadline();
    AnswerDeadline(const AnswerDeadline&) = delete;
    AnswerDeadline& operator=(const AnswerDeadline&) = delete;

    // The current load was stopped for want of an answer.
    bool expired() const { return expired_; }
    // The load ended (its failure was reported): nothing is left to stop.
    void disarm();
    // The current load started and has not committed yet: nothing of its page is shown.
    bool uncommitted() const { return uncommitted_; }
    // The main resource's answer to the current load, as the response decision saw it.
    void note_response(WebKitURIResponse* response);
    bool answered_without_page() const { return answered_without_page_; }

  private:
    static void on_load_changed(WebKitWebView*, WebKitLoadEvent event, gpointer self);
    static gboolean on_authenticate(WebKitWebView*, WebKitAuthenticationRequest* request,
                                    gpointer self);
    static void on_sign_in_given(WebKitAuthenticationRequest*, WebKitCredential*, gpointer self);
    static void on_sign_in_cancelled(WebKitAuthenticationRequest*, gpointer self);
    static void on_dialog_gone(GtkWidget*, gpointer self);
    static gboolean find_dialog(gpointer self);
    // The sign-in was answered: the load waits for the server again.
    void end_sign_in();
    static gboolean on_limit(gpointer self);
    void arm();
    // Forgets the open sign-in, if any; the limit stays as it is.
    void drop_sign_in();

    WebKitWebView* webview_;  // outlives this: its owner holds both
    std::chrono::milliseconds limit_;
    std::function<bool()> spared_;
    gulong handler_ = 0;
    gulong authenticate_handler_ = 0;
    guint timer_ = 0;
    bool limited_ = false;  // the current load has the limit
    bool expired_ = false;
    bool uncommitted_ = false;
    bool answered_without_page_ = false;
    // The open sign-in that holds the limit, with its handlers; none when none is open.
    WebKitAuthenticationRequest* sign_in_ = nullptr;
    gulong sign_in_handlers_[2] = {0, 0};
    // The engine's dialog for it, once shown, and the search for it after the signal.
    GtkWidget* dialog_ = nullptr;
    gulong dialog_handler_ = 0;
    guint dialog_search_ = 0;
};

// Held by a window that retries its start page. Its timer and its watch on the network
// monitor end with it, so neither can reach a window that has gone. `page_in_place` tells
// whether the window shows a page of its own; `load_start_page` loads the start page.
class StartPageRetryWatch {
  public:
    StartPageRetryWatch(std::string label, WebKitWebView* webview,
                        std::function<bool()> page_in_place, std::function<void()> load_start_page);
    ~StartPageRetryWatch();
    StartPageRetryWatch(const StartPageRetryWatch&) = delete;
    StartPageRetryWatch& operator=(const StartPageRetryWatch&) = delete;
    StartPageRetryWatch(StartPageRetryWatch&&) = delete;
    StartPageRetryWatch& operator=(StartPageRetryWatch&&) = delete;

    // Carries out what the state machine answered to an event.
    void apply(RetryAnswer answer);
    StartPageRetry state;
    AnswerDeadline deadline;

  private:
    static gboolean on_timer(gpointer self);
    static void on_network_changed(GNetworkMonitor*, gboolean available, gpointer self);
    void cancel_timer();

    std::string label_;
    std::function<bool()> page_in_place_;
    std::function<void()> load_start_page_;
    guint timer_ = 0;
    GNetworkMonitor* monitor_ = nullptr;
    gulong network_handler_ = 0;
};

// The retry watch of the runtime's window `label`.
std::unique_ptr<StartPageRetryWatch> new_start_page_retry_watch(GtkRuntime& runtime,
                                                                const std::string& label,
                                                                WebKitWebView* webview);

// What the window's webview tells about its loads, for a window that retries (others: nothing).
void retry_after_failed_load(NativeWindow& window, const GError* error);
void retry_after_page_loaded(NativeWindow& window);
void retry_after_load_requested(NativeWindow& window);
// The response decision of a main-frame load's main resource went its way (no refusal).
void retry_after_main_response(NativeWindow& window, WebKitURIResponse* response);
// A main-frame load finished without a page: the engine calls an answer cut short in its
// headers, or an empty one, finished. It is a failed load like any other.
void retry_after_empty_page(NativeWindow& window);

// F5 and Ctrl+R on the window reload its page (see WebviewWindowBuilder::reload_keys); Escape
// stops a load that keeps the page the user has waiting for an answer.
void watch_reload_keys(GtkRuntime& runtime, GtkWidget* window, const std::string& label);

}  // namespace fw::gtk_backend
