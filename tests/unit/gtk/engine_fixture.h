// The real engine for the backend's tests: a display (Xvfb started for the test binary when
// none is given), a webview in an offscreen window on an ephemeral web context, and a local
// server that answers each connection as a test tells it to, over plain TCP or TLS.
#pragma once

#include <gtk/gtk.h>
#include <webkit2/webkit2.h>

#include <atomic>
#include <chrono>
#include <functional>
#include <memory>
#include <string>
#include <thread>
#include <vector>

namespace engine_test {

// Starts Xvfb when there is no display, and initialises GTK once; false with a message on
// standard error when that cannot be done.
bool ensure_display();

// What the local server does with each connection.
enum class Behaviour {
    Page,              // a small HTML page with status 200
    ServerError,       // a small HTML page with status 503
    Reset,             // the request read, then the connection reset
    Unanswered,        // the request read, then nothing until the server stops
    NotHttp,           // bytes that are no HTTP answer, then a clean close
    HeadersCut,        // a status line and one header, no end of the headers, then a clean close
    NotTls,            // on a TLS address: bytes that are no TLS at once, then a clean close
    BodyCut,           // headers announcing 1000 bytes, then a clean close without a byte of them
    Attachment,        // a small file marked as an attachment, which the engine downloads
    Late,              // nothing for 3 seconds, then a page
    Trickle,           // headers and the first 100 bytes of a page, then a byte every 0.2 s
    LateRest,          // headers and the first 1024 bytes of a page, the rest 5 seconds later
    NoContent,         // status 204, no body
    ResetContent,      // status 205, no body
    SignIn,            // status 401 asking for Basic credentials, a page once the request has some
    SignInUnanswered,  // as SignIn, but a request with credentials is never answered
    ProxySignIn,       // a plain HTTP proxy answering 407 (Basic), a page once it has credentials
};

class LocalServer {
  public:
    LocalServer(Behaviour behaviour, bool tls);
    ~LocalServer();
    LocalServer(const LocalServer&) = delete;
    LocalServer& operator=(const LocalServer&) = delete;

    // A new address on each call, so that no end of an earlier load passes for this one's.
    std::string url() const;
    // The server's own address, for a view that uses it as its proxy.
    std::string origin() const;
    int connections() const { return connections_.load(); }
    // Requests that came with credentials.
    int signed_in() const { return signed_in_.load(); }

  private:
    void serve();
    void answer(int fd);
    void pause(int ms) const;

    Behaviour behaviour_;
    bool tls_;
    int listener_ = -1;
    int port_ = 0;
    mutable int loads_ = 0;
    std::atomic<bool> stopping_{false};
    std::atomic<int> connections_{0};
    std::atomic<int> signed_in_{0};
    void* tls_context_ = nullptr;  // SSL_CTX
    std::thread thread_;
};

// The status of the view's main resource; 0 when it has none (the engine's error page).
unsigned main_status(WebKitWebView* view);

// A port on the loopback address where nothing listens.
int closed_port();

// How one main-frame load ended, as the engine reported it.
struct LoadEnd {
    enum class Kind { None, Failed, Finished };
    Kind kind = Kind::None;
    std::shared_ptr<GError> error;  // as the engine reported it, for a failed load
    unsigned status = 0;            // of the main resource, for a finished load
    std::string content;            // of the main resource, for a finished load
    gint64 body_size = -1;          // as the backend asks the page, for a finished load
    // The main resource's answer brought neither a page nor a download (the backend's
    // answers_without_page at the response decision).
    bool answered_without_page = false;

    std::string describe() const;
};

// A webview of its own, on an ephemeral context that accepts any certificate. It keeps no
// page it leaves (each load asks the server again) unless it has the program's caches: then
// its context's cache model and its settings are the program's, and the engine keeps pages
// left in the history in its page cache.
class EngineView {
  public:
    explicit EngineView(bool program_caches = false);
    ~EngineView();
    EngineView(const EngineView&) = delete;
    EngineView& operator=(const EngineView&) = delete;

    WebKitWebView* webview() const { return webview_; }
    // Sends every load through the HTTP proxy at `proxy`.
    void use_proxy(const std::string& proxy);
    // Loads `url` and runs the main loop until the load ended or `limit` passed; `during`
    // runs once, a second after the load started.
    LoadEnd load(const std::string& url, std::chrono::milliseconds limit,
                 const std::function<void()>& during = {});
    // Runs the main loop until `done` or `limit`.
    bool run_until(const std::function<bool()>& done, std::chrono::milliseconds limit);
    // Runs `script` in the page and returns its value as a string; empty when it gave none.
    std::string evaluate(const std::string& script);

    LoadEnd last;
    // Whether the engine shows its error page after a failed load (off: a later load of the
    // error page would cancel the next test's load).
    bool error_pages = false;
    // The main resource's address and status at each commit, oldest first.
    std::vector<std::pair<std::string, unsigned>> commits;
    // The engine has begun the load in its web process (its provisional load): only from
    // then on does a stop end it with a failure; a stop before that drops it unreported.
    bool started = false;

  private:
    static void on_load_changed(WebKitWebView* view, WebKitLoadEvent event, gpointer self);
    static gboolean on_load_failed(WebKitWebView*, WebKitLoadEvent, gchar*, GError* error,
                                   gpointer self);
    static void on_content(GObject* resource, GAsyncResult* result, gpointer self);
    static gboolean on_decide_policy(WebKitWebView*, WebKitPolicyDecision* decision,
                                     WebKitPolicyDecisionType type, gpointer self);

    bool content_pending_ = false;
    bool body_size_pending_ = false;

    std::string expected_;
    WebKitWebContext* context_ = nullptr;
    GtkWidget* window_ = nullptr;
    WebKitWebView* webview_ = nullptr;
};

// The network processes that this test binary's engine started.
std::vector<int> network_processes();

}  // namespace engine_test
