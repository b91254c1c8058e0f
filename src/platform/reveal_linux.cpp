// Reveal on Linux: the file manager's D-Bus interface org.freedesktop.FileManager1 on the
// session bus. The call is asynchronous; its answer arrives on the calling thread's main loop
// (the user-interface thread's), which therefore never waits for a file manager to start.
#include <gio/gio.h>

#include <memory>

#include "platform/reveal.h"

namespace platform {

namespace {

constexpr const char* FILE_MANAGER_NAME = "org.freedesktop.FileManager1";
constexpr const char* FILE_MANAGER_PATH = "/org/freedesktop/FileManager1";
constexpr int CALL_TIMEOUT_MS = 25000;

void on_show_items_answered(GObject* source, GAsyncResult* result, gpointer data) {
    std::unique_ptr<RevealDone> done(static_cast<RevealDone*>(data));
    GError* error = nullptr;
    GVariant* reply = g_dbus_connection_call_finish(G_DBUS_CONNECTION(source), result, &error);
    if (reply != nullptr)
        g_variant_unref(reply);
    if (error == nullptr) {
        (*done)(fw::success());
        return;
    }
    // The remote error's own text, without GDBus's "GDBus.Error:name: " prefix.
    g_dbus_error_strip_remote_error(error);
    std::string text = error->message;
    g_error_free(error);
    (*done)(fw::Error{text});
}

}  // namespace

void reveal_in_file_manager(const std::string& path, RevealDone done) {
    GError* error = nullptr;
    gchar* uri = g_filename_to_uri(path.c_str(), nullptr, &error);
    if (uri == nullptr) {
        std::string text = error->message;
        g_error_free(error);
        done(fw::Error{text});
        return;
    }
    GDBusConnection* bus = g_bus_get_sync(G_BUS_TYPE_SESSION, nullptr, &error);
    if (bus == nullptr) {
        g_free(uri);
        std::string text = error->message;
        g_error_free(error);
        done(fw::Error{text});
        return;
    }
    const gchar* uris[] = {uri, nullptr};
    g_dbus_connection_call(bus, FILE_MANAGER_NAME, FILE_MANAGER_PATH, FILE_MANAGER_NAME,
                           "ShowItems", g_variant_new("(^ass)", uris, ""), nullptr,
                           G_DBUS_CALL_FLAGS_NONE, CALL_TIMEOUT_MS, nullptr, on_show_items_answered,
                           new RevealDone(std::move(done)));
    g_free(uri);
    g_object_unref(bus);
}

}  // namespace platform
