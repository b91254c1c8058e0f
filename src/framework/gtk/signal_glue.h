// Glue for C callbacks: no exception may unwind through GTK or WebKit, and each signal
// handler carries its own small record of whom it reports to.
#pragma once

#include <glib-object.h>

#include <exception>
#include <string>
#include <utility>

#include "framework/fatal.h"

namespace fw::gtk_backend {

class GtkRuntime;

// Runs a callback body. An exception escaping program code (a hook, a listener, a queued
// operation) is a bug with no caller left to tell, so it ends the process like any other
// fatal error rather than unwinding into C frames.
template <class F>
auto guarded(const char* where, F&& body) noexcept -> decltype(body()) {
    try {
        return body();
    } catch (const std::exception& e) {
        fatal(std::string("uncaught exception in ") + where, e.what());
    } catch (...) {
        fatal(std::string("uncaught exception in ") + where, "unknown exception");
    }
}

// What a signal handler needs to find its way back: the runtime and the window label.
struct SignalTarget {
    GtkRuntime* runtime = nullptr;
    std::string label;
};

// Connects `callback` with a private copy of the target; GLib frees the copy when the handler
// is disconnected or its object finalised, so a late signal can never see a freed record.
inline gulong connect_signal(gpointer instance, const char* signal, GCallback callback,
                             GtkRuntime* runtime, std::string label) {
    auto* target = new SignalTarget{runtime, std::move(label)};
    auto release = [](gpointer data, GClosure*) { delete static_cast<SignalTarget*>(data); };
    return g_signal_connect_data(instance, signal, callback, target, release, GConnectFlags(0));
}

}  // namespace fw::gtk_backend
