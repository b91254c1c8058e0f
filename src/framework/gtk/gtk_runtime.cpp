// The backend's life: set-up, the event loop, the hand-over queue and the end of the process.
#include "gtk_runtime.h"

#include <glib-unix.h>
#include <pthread.h>
#include <unistd.h>

#include <chrono>
#include <csignal>
#include <cstdio>

#include "end_bounds.h"
#include "framework/trace.h"
#include "signal_glue.h"

namespace fw {

std::shared_ptr<Runtime> make_runtime() {
    return std::make_shared<gtk_backend::GtkRuntime>();
}

}  // namespace fw

namespace fw::gtk_backend {

namespace {

// The process ends here and nowhere else once the loop has run. Static destructors are
// skipped on purpose: worker threads may still be running and WebKit's child processes
// notice the closed connection on their own.
[[noreturn]] void end_process(int code) {
    std::fflush(nullptr);
    ::_exit(code);
}

// After the program's own end, the signal's default action ends the process, so that
// whoever sent it sees the process ended by it (a shell shows 128 + the signal's number).
[[noreturn]] void end_process_by_signal(int signal) {
    std::fflush(nullptr);
    ::signal(signal, SIG_DFL);
    sigset_t only;
    sigemptyset(&only);
    sigaddset(&only, signal);
    ::pthread_sigmask(SIG_UNBLOCK, &only, nullptr);
    ::raise(signal);
    ::_exit(128 + signal);
}

// How long an end may take, from its request to the end of the process, before it is cut short,
// and how long after its request further end signals are the same request (end_bounds.h).
constexpr std::chrono::milliseconds END_DEADLINE{5000};
constexpr std::chrono::milliseconds END_GRACE{1000};

// The first request to end that a session or a terminal sends is handled in the event loop,
// so that it ends the program the way closing main does.
gboolean on_end_signal(gint descriptor, GIOCondition, gpointer self) {
    unsigned char signal = 0;
    while (::read(descriptor, &signal, 1) == 1)
        static_cast<GtkRuntime*>(self)->end_by_signal(signal);
    return G_SOURCE_CONTINUE;
}

void watch_end_signals(GtkRuntime* runtime) {
    int descriptor = catch_end_signals(END_DEADLINE, END_GRACE);
    if (descriptor >= 0)
        g_unix_fd_add(descriptor, G_IO_IN, on_end_signal, runtime);
}

// The application's identifier names its windows: as the program name it is the instance part
// of the X11 window class and the Wayland application id, and as the program class it is the
// class part, so that docks and window switchers find the desktop entry of that name. Without
// an identifier the executable's name stands in.
const std::string& window_class_name(const AppContext& context) {
    const AppConfiguration& configuration = context.configuration;
    return !configuration.identifier.empty() ? configuration.identifier
                                             : configuration.executable_name;
}

// Before GTK opens the display, so that the window manager sees the name from the first
// window on.
void name_program(const AppContext& context) {
    const std::string& name = window_class_name(context);
    if (g_get_prgname() == nullptr && !name.empty()) {
        g_set_prgname(name.c_str());
    }
    if (!context.product.display_name.empty()) {
        g_set_application_name(context.product.display_name.c_str());
    }
}

// After GTK's own set-up, which derives a class of its own from the program name.
void name_window_class(const AppContext& context) {
    const std::string& name = window_class_name(context);
    if (!name.empty()) {
        gdk_set_program_class(name.c_str());
    }
}

void set_default_icon(const std::optional<Image>& icon) {
    if (!icon || icon->width <= 0 || icon->height <= 0)
        return;
    size_t expected = static_cast<size_t>(icon->width) * static_cast<size_t>(icon->height) * 4;
    if (icon->rgba.size() != expected)
        return;
    GBytesPtr bytes(g_bytes_new(icon->rgba.data(), icon->rgba.size()));
    auto pixbuf = adopt(gdk_pixbuf_new_from_bytes(bytes.get(), GDK_COLORSPACE_RGB, TRUE, 8,
                                                  icon->width, icon->height, icon->width * 4));
    if (pixbuf)
        gtk_window_set_default_icon(pixbuf.get());
}

Error no_display_error() {
    const char* display = g_getenv("DISPLAY");
    std::string text = "cannot open display";
    if (display != nullptr && display[0] != '\0')
        text += std::string(": ") + display;
    return Error{text};
}

gboolean ready_callback(gpointer self) {
    guarded("the start of the event loop", [self] {
        auto* runtime = static_cast<GtkRuntime*>(self);
        runtime->on_ready();
        runtime->prepare_spare_webview();
        sweep_leftovers_in_background();
    });
    return G_SOURCE_REMOVE;
}

}  // namespace

GtkRuntime::GtkRuntime() : ui_thread_(std::this_thread::get_id()) {}

bool GtkRuntime::is_ui_thread_impl() {
    return std::this_thread::get_id() == ui_thread_;
}

// One idle source at a time drains the whole queue in order; a task queued while a batch
// runs goes into the next batch, whose source can only run after this one returns.
bool GtkRuntime::post_impl(std::function<void()> task) {
    std::lock_guard<std::mutex> lock(queue_mutex_);
    if (!accepting_)
        return false;
    queue_.push_back(std::move(task));
    if (!drain_scheduled_) {
        drain_scheduled_ = true;
        g_idle_add_full(G_PRIORITY_DEFAULT, &GtkRuntime::drain_queue, this, nullptr);
    }
    return true;
}

gboolean GtkRuntime::drain_queue(gpointer self) {
    auto* runtime = static_cast<GtkRuntime*>(self);
    std::deque<std::function<void()>> batch;
    {
        std::lock_guard<std::mutex> lock(runtime->queue_mutex_);
        batch.swap(runtime->queue_);
        runtime->drain_scheduled_ = false;
    }
    for (auto& task : batch) {
        guarded("an operation handed to the user-interface thread", [&task] { task(); });
    }
    return G_SOURCE_REMOVE;
}

Status GtkRuntime::build_impl(const AppContext& context) {
    ui_thread_ = std::this_thread::get_id();
    name_program(context);
    if (!gtk_init_check(nullptr, nullptr))
        return no_display_error();
    name_window_class(context);
    trace_moment("display open");

    Result<GObjectPtr<WebKitWebContext>> web_context = create_web_context(*this, context);
    if (!web_context)
        return web_context.failure();
    web_context_ = std::move(web_context.value());
    trace_moment("web context created");

    set_default_icon(context.default_window_icon);
    page_scripts_ = context.global_page_scripts;
    assets_ = context.assets;
    if (context.configuration.security_policy) {
        security_policy_ = context.configuration.security_policy->text;
    }
    return success();
}

void GtkRuntime::run_impl() {
    watch_end_signals(this);
    g_idle_add_full(G_PRIORITY_DEFAULT, ready_callback, this, nullptr);
    if (!exit_requested_)
        gtk_main();
    {
        std::lock_guard<std::mutex> lock(queue_mutex_);
        accepting_ = false;
    }
    // Every end that passes the loop leaves nothing of a download behind, within the bounds.
    begin_own_end(exit_code_);
    ending_ = true;
    guarded("the end of the running downloads", [] { end_running_downloads(); });
    // The bounds know whether a signal asked for the end, also one that came in the same turn
    // of the loop as main's close, or within the grace after it.
    if (int signal = end_signal(); signal != 0)
        end_process_by_signal(signal);
    end_process(exit_code_);
}

void GtkRuntime::end_by_signal(int signal) {
    exit_impl(128 + signal);
}

void GtkRuntime::exit_impl(int code) {
    // The loop has ended and the end is under way: it tidies up before it ends the process.
    if (ending_)
        return;
    begin_own_end(code);
    if (gtk_main_level() == 0)
        end_process(code);
    // The first request decides the code; later ones only repeat the wish to stop.
    if (!exit_requested_) {
        exit_requested_ = true;
        exit_code_ = code;
    }
    gtk_main_quit();
}

}  // namespace fw::gtk_backend
