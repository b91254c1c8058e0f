// Glue for C callbacks: no exception may unwind through GTK or WebKit, and each signal
// handler carries its own small record of whom it reports to.
#pragma once

#include <glib-object.h>

#include <exception>
#include <string>
#include <type_traits>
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

// What a window's signal handler needs to find its way back: the runtime and the label.
struct SignalTarget {
    GtkRuntime* runtime = nullptr;
    std::string label;
};

// One connected handler: its body, the data it was connected with, and the signal's name
// for the report should the body throw. GLib calls `trampoline` with the signal's own
// arguments followed by this record.
template <class Data, class Ret, class... Args>
struct SignalConnection {
    Ret (*body)(Data, Args...);
    std::decay_t<Data> data;
    std::string where;

    static Ret trampoline(Args... args, gpointer self) {
        auto* connection = static_cast<SignalConnection*>(self);
        return guarded(connection->where.c_str(),
                       [&]() -> Ret { return connection->body(connection->data, args...); });
    }
};

// Connects `body`, a plain function taking the data first and then the signal's arguments
// (instance first), with a private copy of `data`. GLib frees the copy when the handler is
// disconnected or its object finalised, so a late signal can never see a freed record.
template <class Data, class Ret, class... Args>
gulong connect_signal(gpointer instance, const char* signal, Ret (*body)(Data, Args...),
                      std::decay_t<Data> data) {
    using Connection = SignalConnection<Data, Ret, Args...>;
    auto* connection =
        new Connection{body, std::move(data), std::string("the \"") + signal + "\" signal handler"};
    auto release = [](gpointer record, GClosure*) { delete static_cast<Connection*>(record); };
    return g_signal_connect_data(instance, signal, G_CALLBACK(&Connection::trampoline), connection,
                                 release, GConnectFlags(0));
}

}  // namespace fw::gtk_backend
