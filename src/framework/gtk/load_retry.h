// The engine's side of a window's way back to its start page (framework/load_retry.h): which
// failed loads are for want of a connection, the window's one retry timer, the system's
// network monitor, and the reload keys.
#pragma once

#include <gtk/gtk.h>
#include <webkit2/webkit2.h>

#include <string>

#include "framework/load_retry.h"

namespace fw::gtk_backend {

class GtkRuntime;
class NativeWindow;

// Whether a failed load failed for want of a connection: no network or route, a name that
// did not resolve, a connection refused, reset or cut short, TLS, a time-out. A load that a
// policy decision stopped or that was cancelled, an unknown scheme or a missing file is not.
bool is_transport_failure(const GError* error);

// Held by a window that retries its start page. Its timer and its watch on the network
// monitor end with it, so neither can reach a window that has gone.
class StartPageRetryWatch {
  public:
    StartPageRetryWatch(GtkRuntime& runtime, std::string label);
    ~StartPageRetryWatch();
    StartPageRetryWatch(const StartPageRetryWatch&) = delete;
    StartPageRetryWatch& operator=(const StartPageRetryWatch&) = delete;
    StartPageRetryWatch(StartPageRetryWatch&&) = delete;
    StartPageRetryWatch& operator=(StartPageRetryWatch&&) = delete;

    // Carries out what the state machine answered to an event.
    void apply(RetryAnswer answer);
    StartPageRetry state;

  private:
    static gboolean on_timer(gpointer self);
    static void on_network_changed(GNetworkMonitor*, gboolean available, gpointer self);
    void cancel_timer();

    GtkRuntime& runtime_;
    std::string label_;
    guint timer_ = 0;
    GNetworkMonitor* monitor_ = nullptr;
    gulong network_handler_ = 0;
};

// What the window's webview tells about its loads, for a window that retries (others: nothing).
void retry_after_failed_load(NativeWindow& window, const GError* error);
void retry_after_page_loaded(NativeWindow& window);
void retry_after_load_requested(NativeWindow& window);

// F5 and Ctrl+R on the window reload its page (see WebviewWindowBuilder::reload_keys).
void watch_reload_keys(GtkRuntime& runtime, GtkWidget* window, const std::string& label);

}  // namespace fw::gtk_backend
