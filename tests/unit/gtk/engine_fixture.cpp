/*
 * Sets up what the engine tests run in: an X display (the caller's, or a private Xvfb) with GTK
 * initialised, a loopback HTTP or HTTPS server that answers every connection with one chosen
 * behaviour, an offscreen WebKit view that records how a load ends, and a scan of /proc for the
 * view's network processes. LocalServer accepts on a thread of its own, and gives each held
 * connection a further thread; all of them watch stopping_, so the destructor can join them.
 * EngineView::load sets the expected URL before loading, and the view's callbacks fill `last` only
 * for that URL. load then pumps the main context until the end, the content and the body size have
 * all arrived, or the limit runs out.
 */
#include "engine_fixture.h"

#include <arpa/inet.h>
#include <dirent.h>
#include <netinet/in.h>
#include <openssl/evp.h>
#include <openssl/ssl.h>
#include <openssl/x509.h>
#include <poll.h>
#include <signal.h>
#include <sys/prctl.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <vector>

#include "framework/gtk/gtk_runtime.h"
#include "framework/gtk/load_retry.h"

namespace engine_test {

namespace {

// The Xvfb this binary started, ended (and its socket removed by itself) when the binary ends.
struct OwnDisplay {
    // Zero until start_xvfb forks; the destructor acts only on a positive pid.
    pid_t pid = 0;
    // Runs at static destruction: Xvfb gets SIGTERM and is reaped, so it is not left as a zombie.
    ~OwnDisplay() {
        if (pid <= 0)
            return;
        kill(pid, SIGTERM);
        waitpid(pid, nullptr, 0);
    }
};

// A global, so its destructor runs when the binary exits normally; PR_SET_PDEATHSIG covers the
// other ends.
OwnDisplay own_display;

// Xvfb picks a free display number itself and writes it to the pipe, newline-ended, because of
// -displayfd. The parent reads it and sets DISPLAY. Gives false if pipe or fork fails, or if the
// pipe closes before any digit arrives, as when execlp fails and the child exits with 127.
bool start_xvfb() {
    int fds[2];
    if (pipe(fds) != 0)
        return false;
    pid_t pid = fork();
    if (pid < 0)
        return false;
    if (pid == 0) {
        // Ends with the test binary however it ends.
        prctl(PR_SET_PDEATHSIG, SIGTERM);
        // The child keeps only the write end, whose number goes on the command line; exec leaves
        // it open because pipe() does not set close-on-exec.
        close(fds[0]);
        std::string fd = std::to_string(fds[1]);
        // -nolisten tcp leaves only the local socket for clients; screen 0 is 1024x768 at depth
        // 24.
        execlp("Xvfb", "Xvfb", "-displayfd", fd.c_str(), "-nolisten", "tcp", "-screen", "0",
               "1024x768x24", static_cast<char*>(nullptr));
        _exit(127);
    }
    // With the parent's write end closed, read gives 0 once Xvfb closes its end or dies, instead
    // of blocking for ever.
    close(fds[1]);
    // Recorded before the number is read, so Xvfb is ended at exit even if it never reports a
    // display.
    own_display.pid = pid;
    std::string number;
    char c = 0;
    while (read(fds[0], &c, 1) == 1 && c != '\n') number += c;
    close(fds[0]);
    if (number.empty())
        return false;
    setenv("DISPLAY", (":" + number).c_str(), 1);
    return true;
}

}  // namespace

// Decides once per process whether a display is usable. ready is -1 before the first call, then 0
// or 1, so a failure is never retried and GTK is initialised at most once.
bool ensure_display() {
    static int ready = -1;
    if (ready >= 0)
        return ready == 1;
    // Set to 0 first, so each early return below leaves the failure recorded.
    ready = 0;
    const char* display = getenv("DISPLAY");
    // A non-empty DISPLAY is used as it is; Xvfb starts only when DISPLAY is unset or empty.
    if ((display == nullptr || *display == '\0') && !start_xvfb()) {
        fprintf(stderr, "engine tests: no display, and Xvfb could not be started\n");
        return false;
    }
    // Only X11: a Wayland session of the caller is not the test's.
    gdk_set_allowed_backends("x11");
    // gtk_init_check gives false instead of aborting when the display cannot be opened.
    if (!gtk_init_check(nullptr, nullptr)) {
        fprintf(stderr, "engine tests: GTK cannot open the display %s\n", getenv("DISPLAY"));
        return false;
    }
    ready = 1;
    return true;
}

// ---- the local server ----

namespace {

SSL_CTX* new_tls_context() {
    EVP_PKEY* key = EVP_EC_gen("P-256");
    X509* cert = X509_new();
    ASN1_INTEGER_set(X509_get_serialNumber(cert), 1);
    X509_gmtime_adj(X509_getm_notBefore(cert), -3600);
    X509_gmtime_adj(X509_getm_notAfter(cert), 3600);
    X509_set_pubkey(cert, key);
    X509_NAME* name = X509_get_subject_name(cert);
    X509_NAME_add_entry_by_txt(name, "CN", MBSTRING_ASC,
                               reinterpret_cast<const unsigned char*>("127.0.0.1"), -1, -1, 0);
    X509_set_issuer_name(cert, name);
    X509_sign(cert, key, EVP_sha256());
    SSL_CTX* context = SSL_CTX_new(TLS_server_method());
    // The context holds its own references to the certificate and key, so the local ones are freed
    // just after.
    SSL_CTX_use_certificate(context, cert);
    SSL_CTX_use_PrivateKey(context, key);
    X509_free(cert);
    EVP_PKEY_free(key);
    return context;
}

// One connection, plain or TLS.
class Connection {
  public:
    // Without a context the connection is plain. With one, the TLS handshake runs here and blocks
    // until it succeeds or fails. On failure ssl_ is dropped and failed_ is set; the destructor
    // still closes the fd.
    Connection(int fd, SSL_CTX* context) : fd_(fd) {
        if (context == nullptr)
            return;
        ssl_ = SSL_new(context);
        SSL_set_fd(ssl_, fd);
        if (SSL_accept(ssl_) != 1) {
            SSL_free(ssl_);
            ssl_ = nullptr;
            failed_ = true;
        }
    }
    ~Connection() {
        if (ssl_ != nullptr)
            SSL_free(ssl_);
        if (fd_ >= 0)
            close(fd_);
    }
    bool failed() const { return failed_; }

    // Reads up to the end of the request's headers, and gives them.
    std::string read_request() {
        std::string seen;
        char buffer[4096];
        // Stops at the blank line that ends the headers, so a request body is never read. On an
        // error or end of stream it gives what has arrived, possibly nothing.
        while (seen.find("\r\n\r\n") == std::string::npos) {
            int n = ssl_ != nullptr ? SSL_read(ssl_, buffer, sizeof buffer)
                                    : static_cast<int>(::read(fd_, buffer, sizeof buffer));
            if (n <= 0)
                return seen;
            seen.append(buffer, static_cast<size_t>(n));
        }
        return seen;
    }
    // False once the client has hung up.
    bool write(const std::string& bytes) {
        // A single SSL_write or write call, so a short write counts as success.
        if (ssl_ != nullptr)
            return SSL_write(ssl_, bytes.data(), static_cast<int>(bytes.size())) > 0;
        return ::write(fd_, bytes.data(), bytes.size()) > 0;
    }
    // TLS close_notify, then the end of the socket.
    void close_cleanly() {
        if (ssl_ != nullptr)
            SSL_shutdown(ssl_);
        // SHUT_WR sends the end of stream, which tells the client that nothing more comes on this
        // connection.
        shutdown(fd_, SHUT_WR);
    }
    void reset() {
        // A linger of 0 seconds makes close send a TCP RST, so the client sees a reset connection.
        // fd_ becomes -1 so the destructor does not close it again.
        linger hard{1, 0};
        setsockopt(fd_, SOL_SOCKET, SO_LINGER, &hard, sizeof hard);
        close(fd_);
        fd_ = -1;
    }

  private:
    int fd_;
    SSL* ssl_ = nullptr;
    bool failed_ = false;
};

// Gives the status line and the headers, through the closing blank line. `more` must be whole
// lines, each ending in CRLF. The length is taken as given, not measured, so BodyCut can promise
// 1000 bytes it never sends.
std::string headers(int status, const char* reason, size_t length, const std::string& more = "") {
    return "HTTP/1.1 " + std::to_string(status) + " " + reason +
           "\r\nContent-Type: text/html\r\nContent-Length: " + std::to_string(length) +
           "\r\nConnection: close\r\n" + more + "\r\n";
}

// For status 200 the body is "<!DOCTYPE html><title>t</title><p>200", and its length goes in
// Content-Length.
std::string page(int status, const char* reason) {
    std::string body = "<!DOCTYPE html><title>t</title><p>" + std::to_string(status);
    return headers(status, reason, body.size()) + body;
}

// A page of 2000 bytes, all markup.
std::string long_body() {
    std::string body = "<!DOCTYPE html><title>t</title>";
    while (body.size() < 2000) body += "<p>a page of the service</p>";
    // The paragraph is repeated until the body passes 2000 bytes, then cut to exactly 2000, so the
    // last paragraph may be incomplete.
    return body.substr(0, 2000);
}

// These are the behaviours that wait for time to pass or for the server to stop. serve gives each
// of their connections its own thread, so the accept loop goes on. SignInUnanswered is among them,
// though only its authorised request waits.
bool answered_later(Behaviour behaviour) {
    return behaviour == Behaviour::Unanswered || behaviour == Behaviour::Late ||
           behaviour == Behaviour::Trickle || behaviour == Behaviour::LateRest ||
           behaviour == Behaviour::SignInUnanswered;
}

// Port 0 lets the kernel pick a free port, which getsockname reads back into `port`. Gives -1,
// leaving `port` unchanged, if bind, listen or getsockname fails.
int listen_on_loopback(int& port) {
    int fd = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t length = sizeof address;
    if (bind(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0 ||
        listen(fd, 16) != 0 ||
        getsockname(fd, reinterpret_cast<sockaddr*>(&address), &length) != 0) {
        close(fd);
        return -1;
    }
    port = ntohs(address.sin_port);
    return fd;
}

}  // namespace

LocalServer::LocalServer(Behaviour behaviour, bool tls) : behaviour_(behaviour), tls_(tls) {
    // A client hanging up on a trickling answer ends its writes, not the test.
    signal(SIGPIPE, SIG_IGN);
    listener_ = listen_on_loopback(port_);
    // NotTls never gets a context, even in TLS mode: it answers in plain text a client that
    // expects TLS.
    if (tls_ && behaviour_ != Behaviour::NotTls)
        tls_context_ = new_tls_context();
    // Started last, after listener_ and tls_context_ are set, since serve and answer read them.
    thread_ = std::thread([this] { serve(); });
}

LocalServer::~LocalServer() {
    // The accept loop sees stopping_ within one 50 ms poll, and each waiting behaviour within one
    // 20 ms step. join then covers the held threads too, since serve joins them before it returns.
    stopping_ = true;
    thread_.join();
    if (listener_ >= 0)
        close(listener_);
    if (tls_context_ != nullptr)
        SSL_CTX_free(static_cast<SSL_CTX*>(tls_context_));
}

std::string LocalServer::origin() const {
    return std::string(tls_ ? "https" : "http") + "://127.0.0.1:" + std::to_string(port_);
}

// Each call increments loads_, so successive URLs differ in their query (/app?load=1, then
// /app?load=2). EngineView's expected_ therefore matches only the latest load.
std::string LocalServer::url() const {
    return std::string(tls_ ? "https" : "http") + "://127.0.0.1:" + std::to_string(port_) +
           "/app?load=" + std::to_string(++loads_);
}

// Connections are answered one after the other: every behaviour ends its connection, but an
// unanswered one only when the server stops.
void LocalServer::serve() {
    // Threads of held connections, joined only once the loop has ended.
    std::vector<std::thread> held;
    while (!stopping_) {
        pollfd waiting{listener_, POLLIN, 0};
        // The 50 ms timeout bounds how long the loop takes to see stopping_.
        if (poll(&waiting, 1, 50) <= 0)
            continue;
        int fd = accept4(listener_, nullptr, nullptr, SOCK_CLOEXEC);
        if (fd < 0)
            continue;
        // Counts every accepted connection, including those whose TLS handshake later fails.
        ++connections_;
        if (answered_later(behaviour_)) {
            held.emplace_back([this, fd] { answer(fd); });
            continue;
        }
        answer(fd);
    }
    for (std::thread& t : held) t.join();
}

// Waits `ms` milliseconds, less when the server stops.
void LocalServer::pause(int ms) const {
    // Rounded up to whole 20 ms steps: pause(50) sleeps three steps, 60 ms.
    for (int waited = 0; waited < ms && !stopping_; waited += 20) usleep(20000);
}

void LocalServer::answer(int fd) {
    // Answered before any handshake, whatever the client sent.
    if (behaviour_ == Behaviour::NotTls) {
        Connection plain(fd, nullptr);
        plain.write("HTTP/1.1 400 Not TLS\r\n\r\n");
        plain.close_cleanly();
        return;
    }
    Connection c(fd, static_cast<SSL_CTX*>(tls_context_));
    // A failed handshake gets no answer; the destructor closes the socket.
    if (c.failed())
        return;
    // Read even by behaviours that ignore it, so each answer comes only after the request's
    // headers.
    std::string request = c.read_request();
    switch (behaviour_) {
        case Behaviour::Page:
            c.write(page(200, "OK"));
            break;
        case Behaviour::ServerError:
            c.write(page(503, "Service Unavailable"));
            break;
        case Behaviour::Reset:
            // Returns before close_cleanly, since reset has already closed the socket.
            c.reset();
            return;
        // Holds the connection open, answering nothing, until the server stops.
        case Behaviour::Unanswered:
            while (!stopping_) usleep(20000);
            break;
        case Behaviour::NotHttp:
            c.write("SSH-2.0-OpenSSH_9.2\r\nProtocol mismatch.\r\n");
            break;
        case Behaviour::HeadersCut:
            // Headers without the blank line that would end them.
            c.write("HTTP/1.1 200 OK\r\nContent-Type: text/html\r\n");
            break;
        case Behaviour::NotTls:
            break;
        case Behaviour::BodyCut:
            // Promises 1000 bytes and closes without sending any.
            c.write(headers(200, "OK", 1000));
            break;
        case Behaviour::Attachment:
            // Content-Length 5 matches "file\n".
            c.write(headers(200, "OK", 5, "Content-Disposition: attachment; filename=a.txt\r\n") +
                    "file\n");
            break;
        case Behaviour::Late:
            pause(3000);
            c.write(page(200, "OK"));
            break;
        case Behaviour::Trickle: {
            std::string body = long_body();
            // The first 100 bytes go at once, then one byte every 200 ms until the body ends, the
            // server stops, or a write fails after the client hangs up.
            c.write(headers(200, "OK", body.size()) + body.substr(0, 100));
            for (size_t i = 100; i < body.size() && !stopping_ && c.write(body.substr(i, 1)); ++i)
                pause(200);
            break;
        }
        case Behaviour::NoContent:
            c.write("HTTP/1.1 204 No Content\r\nConnection: close\r\n\r\n");
            break;
        case Behaviour::ResetContent:
            c.write("HTTP/1.1 205 Reset Content\r\nContent-Length: 0\r\nConnection: close\r\n\r\n");
            break;
        case Behaviour::ProxySignIn:
            // A request carrying Proxy-Authorization counts in signed_in_ and gets the page. Any
            // other gets 407 with a Basic challenge, and 22 is the length of the body that
            // follows.
            if (request.find("\r\nProxy-Authorization: ") != std::string::npos) {
                ++signed_in_;
                c.write(page(200, "OK"));
                break;
            }
            c.write(headers(407, "Proxy Authentication Required", 22,
                            "Proxy-Authenticate: Basic realm=\"p\"\r\n") +
                    "<!DOCTYPE html><p>407\n");
            break;
        case Behaviour::SignIn:
        case Behaviour::SignInUnanswered:
            if (request.find("\r\nAuthorization: ") != std::string::npos) {
                ++signed_in_;
                // SignIn answers the authorised request; SignInUnanswered counts it, then holds it
                // until the server stops.
                if (behaviour_ == Behaviour::SignIn)
                    c.write(page(200, "OK"));
                while (!stopping_ && behaviour_ == Behaviour::SignInUnanswered) usleep(20000);
                break;
            }
            c.write(headers(401, "Unauthorized", 22, "WWW-Authenticate: Basic realm=\"t\"\r\n") +
                    "<!DOCTYPE html><p>401\n");
            break;
        case Behaviour::LateRest: {
            std::string body = long_body();
            // 1024 of the 2000 bytes go at once, and the other 976 go 5 s later, or sooner if the
            // server stops.
            c.write(headers(200, "OK", body.size()) + body.substr(0, 1024));
            pause(5000);
            c.write(body.substr(1024));
            break;
        }
    }
    // Reached by every behaviour that does not return earlier.
    c.close_cleanly();
}

// Gives a loopback port that was free just now and has no listener once the socket closes, so a
// connection there is normally refused. Gives 0 if no socket could be bound.
int closed_port() {
    int port = 0;
    int fd = listen_on_loopback(port);
    close(fd);
    return port;
}

// ---- the webview ----

EngineView::EngineView(bool program_caches) {
    // An ephemeral context keeps its website data in memory only.
    context_ = webkit_web_context_new_ephemeral();
    // The engine keeps one cache model for all its contexts: each view sets its own. The
    // program keeps the engine's default, the web browser's.
    webkit_web_context_set_cache_model(context_, program_caches
                                                     ? WEBKIT_CACHE_MODEL_WEB_BROWSER
                                                     : WEBKIT_CACHE_MODEL_DOCUMENT_VIEWER);
    // Ignoring certificate errors lets the self-signed certificate of LocalServer load.
    webkit_website_data_manager_set_tls_errors_policy(
        webkit_web_context_get_website_data_manager(context_), WEBKIT_TLS_ERRORS_POLICY_IGNORE);
    webview_ = WEBKIT_WEB_VIEW(webkit_web_view_new_with_context(context_));
    // Sinks the floating reference, so the view stays alive after the window is destroyed, until
    // the destructor's unref.
    g_object_ref_sink(webview_);
    // Only with program_caches does the view get the program's settings; otherwise it keeps the
    // engine's defaults.
    if (program_caches)
        webkit_web_view_set_settings(webview_, fw::gtk_backend::new_webview_settings().get());
    // An offscreen window lets the view render without showing anything on the display.
    window_ = gtk_offscreen_window_new();
    gtk_container_add(GTK_CONTAINER(window_), GTK_WIDGET(webview_));
    gtk_widget_show_all(window_);
    // The callbacks get `this` as user data; the destructor disconnects them first.
    g_signal_connect(webview_, "load-changed", G_CALLBACK(&EngineView::on_load_changed), this);
    g_signal_connect(webview_, "load-failed", G_CALLBACK(&EngineView::on_load_failed), this);
    g_signal_connect(webview_, "decide-policy", G_CALLBACK(&EngineView::on_decide_policy), this);
    // A download ends at once: nothing is written anywhere.
    g_signal_connect(context_, "download-started",
                     G_CALLBACK(+[](WebKitWebContext*, WebKitDownload* download) {
                         webkit_download_cancel(download);
                     }),
                     nullptr);
}

EngineView::~EngineView() {
    // Disconnected first, so no callback reaches this object during the teardown below.
    g_signal_handlers_disconnect_by_data(webview_, this);
    gtk_widget_destroy(window_);
    g_object_unref(webview_);
    g_object_unref(context_);
}

// Sends the context's requests through the given proxy URI, with no hosts excepted.
void EngineView::use_proxy(const std::string& proxy) {
    WebKitNetworkProxySettings* settings =
        webkit_network_proxy_settings_new(proxy.c_str(), nullptr);
    webkit_website_data_manager_set_network_proxy_settings(
        webkit_web_context_get_website_data_manager(context_), WEBKIT_NETWORK_PROXY_MODE_CUSTOM,
        settings);
    webkit_network_proxy_settings_free(settings);
}

// Gives the HTTP status of the main resource's response, or 0 if there is no resource or no
// response yet.
unsigned main_status(WebKitWebView* view) {
    WebKitWebResource* resource = webkit_web_view_get_main_resource(view);
    WebKitURIResponse* response =
        resource != nullptr ? webkit_web_resource_get_response(resource) : nullptr;
    return response != nullptr ? webkit_uri_response_get_status_code(response) : 0;
}

// Notes every start, and every commit with its URI and status. Only the first FINISHED for the URI
// of the current load fills `last`; it then asks for the body size and the content, and each
// answer clears its own pending flag.
void EngineView::on_load_changed(WebKitWebView* view, WebKitLoadEvent event, gpointer self) {
    auto* engine = static_cast<EngineView*>(self);
    if (event == WEBKIT_LOAD_STARTED)
        engine->started = true;
    if (event == WEBKIT_LOAD_COMMITTED) {
        const char* uri = webkit_web_view_get_uri(view);
        engine->commits.emplace_back(uri != nullptr ? uri : "", main_status(view));
    }
    // Once `last` is set, by a finish or a failure, later events leave it alone.
    if (event != WEBKIT_LOAD_FINISHED || engine->last.kind != LoadEnd::Kind::None)
        return;
    // The end of an earlier load, cancelled by this one, is not this load's.
    const char* uri = webkit_web_view_get_uri(view);
    if (uri == nullptr || engine->expected_ != uri)
        return;
    engine->last.kind = LoadEnd::Kind::Finished;
    WebKitWebResource* resource = webkit_web_view_get_main_resource(view);
    engine->last.status = main_status(view);
    // Set before the request, so a callback that runs at once still leaves the flag false.
    engine->body_size_pending_ = true;
    fw::gtk_backend::ask_body_size(view, [engine](gint64 size) {
        engine->last.body_size = size;
        engine->body_size_pending_ = false;
    });
    // Without a main resource there is no content to wait for, so load does not wait on it.
    engine->content_pending_ = resource != nullptr;
    if (resource == nullptr)
        return;
    webkit_web_resource_get_data(resource, nullptr, &EngineView::on_content, engine);
}

// Copies the main resource's bytes into last.content; on error the content stays empty. The
// pending flag is cleared either way, so load can return.
void EngineView::on_content(GObject* resource, GAsyncResult* result, gpointer self) {
    auto* engine = static_cast<EngineView*>(self);
    gsize length = 0;
    guchar* data = webkit_web_resource_get_data_finish(WEBKIT_WEB_RESOURCE(resource), result,
                                                       &length, nullptr);
    if (data != nullptr)
        engine->last.content.assign(reinterpret_cast<const char*>(data), length);
    g_free(data);
    engine->content_pending_ = false;
}

// One line for test messages. Failed reads `error`, which on_load_failed sets together with the
// kind.
std::string LoadEnd::describe() const {
    switch (kind) {
        case Kind::None:
            return "no end";
        case Kind::Failed:
            return std::string("failed: ") + g_quark_to_string(error->domain) + " " +
                   std::to_string(error->code) + " " + error->message;
        case Kind::Finished:
            return "finished: status " + std::to_string(status) + ", " +
                   std::to_string(content.size()) + " bytes, body size " +
                   std::to_string(body_size);
    }
    return "";
}

// Notes the main resource's answer and leaves the decision to the engine.
gboolean EngineView::on_decide_policy(WebKitWebView*, WebKitPolicyDecision* decision,
                                      WebKitPolicyDecisionType type, gpointer self) {
    // Looks only at response decisions for the main frame's main resource. Returning FALSE leaves
    // every decision to the engine's default handling.
    if (type != WEBKIT_POLICY_DECISION_TYPE_RESPONSE)
        return FALSE;
    auto* response = WEBKIT_RESPONSE_POLICY_DECISION(decision);
    if (!webkit_response_policy_decision_is_main_frame_main_resource(response))
        return FALSE;
    static_cast<EngineView*>(self)->last.answered_without_page =
        fw::gtk_backend::answers_without_page(
            webkit_response_policy_decision_get_response(response));
    return FALSE;
}

gboolean EngineView::on_load_failed(WebKitWebView*, WebKitLoadEvent, gchar* uri, GError* error,
                                    gpointer self) {
    auto* engine = static_cast<EngineView*>(self);
    // Failures of an earlier, cancelled load carry another URI and are ignored.
    if (uri == nullptr || engine->expected_ != uri)
        return FALSE;
    engine->last.kind = LoadEnd::Kind::Failed;
    engine->last.error.reset(g_error_copy(error), g_error_free);
    // TRUE keeps the engine from showing its own error page; with error_pages set, it shows one.
    return engine->error_pages ? FALSE : TRUE;
}

// Runs one non-blocking iteration of the default main context at a time, sleeping 2 ms between
// them, until done holds or the limit runs out. done is checked before the deadline, so a
// condition that already holds gives true even with a zero limit.
bool EngineView::run_until(const std::function<bool()>& done, std::chrono::milliseconds limit) {
    auto deadline = std::chrono::steady_clock::now() + limit;
    while (!done()) {
        if (std::chrono::steady_clock::now() >= deadline)
            return false;
        g_main_context_iteration(nullptr, FALSE);
        usleep(2000);
    }
    return true;
}

namespace {

struct Evaluation {
    bool done = false;
    std::string value;
};

// Turns the script's result into text; on an error the value stays empty. done is set in either
// case.
void on_evaluated(GObject* view, GAsyncResult* result, gpointer data) {
    auto* evaluation = static_cast<Evaluation*>(data);
    JSCValue* value =
        webkit_web_view_evaluate_javascript_finish(WEBKIT_WEB_VIEW(view), result, nullptr);
    if (value != nullptr) {
        char* text = jsc_value_to_string(value);
        evaluation->value = text != nullptr ? text : "";
        g_free(text);
        g_object_unref(value);
    }
    evaluation->done = true;
}

}  // namespace

// Gives "" on a script error, on a result with no text, or when no answer comes within 20 s.
std::string EngineView::evaluate(const std::string& script) {
    // Outlives a limit that runs out before the answer comes.
    auto* evaluation = new Evaluation;
    webkit_web_view_evaluate_javascript(webview_, script.c_str(), -1, nullptr, nullptr, nullptr,
                                        on_evaluated, evaluation);
    if (!run_until([evaluation] { return evaluation->done; }, std::chrono::seconds(20)))
        return "";
    std::string value = evaluation->value;
    delete evaluation;
    return value;
}

// Resets `last` and `started`, and sets expected_ before the load starts, since the callbacks
// compare against it. Then waits for the end, the content and the body size, or the limit. On a
// timeout the LoadEnd it gives may still have kind None.
LoadEnd EngineView::load(const std::string& url, std::chrono::milliseconds limit,
                         const std::function<void()>& during) {
    last = LoadEnd{};
    started = false;
    expected_ = url;
    webkit_web_view_load_uri(webview_, url.c_str());
    if (during) {
        // A done that never holds makes run_until pump for the whole second before `during` runs,
        // while the load may still be going.
        run_until([] { return false; }, std::chrono::seconds(1));
        during();
    }
    run_until(
        [this] {
            return last.kind != LoadEnd::Kind::None && !content_pending_ && !body_size_pending_;
        },
        limit);
    return last;
}

// ---- processes ----

std::vector<int> network_processes() {
    // Collects the pids of direct children of this process whose name starts with "WebKitNetwork",
    // read from /proc/<pid>/stat for each numeric entry.
    std::vector<int> found;
    DIR* proc = opendir("/proc");
    if (proc == nullptr)
        return found;
    std::string self = std::to_string(getpid());
    while (dirent* entry = readdir(proc)) {
        std::string pid = entry->d_name;
        if (pid.find_first_not_of("0123456789") != std::string::npos)
            continue;
        std::ifstream stat("/proc/" + pid + "/stat");
        std::string line;
        std::getline(stat, line);
        // The name sits in parentheses and may itself contain ')', so the last ')' marks its end.
        size_t close_paren = line.rfind(')');
        size_t open_paren = line.find('(');
        if (close_paren == std::string::npos || open_paren == std::string::npos)
            continue;
        std::string name = line.substr(open_paren + 1, close_paren - open_paren - 1);
        // "S PPID ..." follows the name.
        std::string rest = line.substr(close_paren + 2);
        // rest starts with the one-letter state and a space, so the parent pid starts at index 2:
        // "S 1234 ..." gives "1234".
        std::string parent = rest.substr(2, rest.find(' ', 2) - 2);
        // rfind at position 0 tests for a prefix.
        if (parent == self && name.rfind("WebKitNetwork", 0) == 0)
            found.push_back(std::stoi(pid));
    }
    closedir(proc);
    return found;
}

}  // namespace engine_test
