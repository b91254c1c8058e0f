// Downloads: the window's download hook chooses (or refuses) the destination once the
// engine knows the suggested file name, and hears how the download ended.
#include <sys/stat.h>
#include <unistd.h>

#include <string>

#include "framework/url.h"
#include "gtk_runtime.h"
#include "signal_glue.h"

namespace fw::gtk_backend {

namespace {

constexpr const char* STATE_KEY = "fw-download-state";

struct DownloadState {
    GtkRuntime* runtime = nullptr;
    std::string label;
    Url url;
    bool refused = false;
    bool failed = false;
    // The empty file the hook created to hold the destination's name, while it is still that.
    std::optional<std::string> placeholder;
    dev_t placeholder_device = 0;
    ino_t placeholder_inode = 0;
};

// WebKitGTK's GTK 3 interface names destinations by file URI; the hook speaks in paths.
std::string path_from_destination(const char* destination) {
    if (destination == nullptr)
        return {};
    if (!g_str_has_prefix(destination, "file:"))
        return destination;
    GCharPtr path(g_filename_from_uri(destination, nullptr, nullptr));
    return path ? std::string(path.get()) : std::string();
}

std::string destination_from_path(const std::string& path) {
    GCharPtr uri(g_filename_to_uri(path.c_str(), nullptr, nullptr));
    return uri ? std::string(uri.get()) : std::string();
}

std::string proposed_destination(const char* suggested_name) {
    GCharPtr base(g_path_get_basename(suggested_name != nullptr ? suggested_name : ""));
    std::string folder = known_folder_downloads();
    // A name that is no file name ("/", ".", "") leaves the proposal without one.
    std::string name = base ? base.get() : "";
    if (name == "." || name == "/" || name == "..")
        name.clear();
    return folder + "/" + name;
}

void remember_placeholder(DownloadState& state, const std::string& path) {
    struct stat info {};
    if (::stat(path.c_str(), &info) != 0)
        return;
    state.placeholder = path;
    state.placeholder_device = info.st_dev;
    state.placeholder_inode = info.st_ino;
}

// A download that did not complete leaves nothing under its name: the hook's empty file goes,
// unless something else has taken its place meanwhile.
void remove_placeholder(DownloadState& state) {
    if (!state.placeholder)
        return;
    struct stat info {};
    const std::string& path = *state.placeholder;
    if (::lstat(path.c_str(), &info) == 0 && S_ISREG(info.st_mode) && info.st_size == 0 &&
        info.st_dev == state.placeholder_device && info.st_ino == state.placeholder_inode) {
        ::unlink(path.c_str());
    }
    state.placeholder.reset();
}

// Each download's handlers share its state; the download owns it, so it lasts as long as they.
gboolean on_decide_destination(DownloadState* state, WebKitDownload* download,
                               gchar* suggested_name) {
    DownloadEvent event;
    event.kind = DownloadEventKind::Requested;
    event.url = state->url;
    event.destination = proposed_destination(suggested_name);
    bool proceed = state->runtime->on_download(state->label, event);
    if (proceed && event.destination_reserved)
        remember_placeholder(*state, event.destination);
    std::string destination = proceed ? destination_from_path(event.destination) : "";
    if (destination.empty()) {
        // Refused: never the page's. Accepted but unusable: it ends as a failure.
        state->refused = !proceed;
        state->failed = true;
        remove_placeholder(*state);
        webkit_download_cancel(download);
        return TRUE;
    }
    // The hook's own empty file holds the name; the engine writes the download over it.
    if (state->placeholder)
        webkit_download_set_allow_overwrite(download, TRUE);
    webkit_download_set_destination(download, destination.c_str());
    return TRUE;
}

void on_failed(DownloadState* state, WebKitDownload*, GError*) {
    state->failed = true;
}

void on_finished(DownloadState* state, WebKitDownload* download) {
    // A refused download was never the page's: nothing to report.
    if (state->refused)
        return;
    if (state->failed)
        remove_placeholder(*state);
    DownloadEvent event;
    event.kind = DownloadEventKind::Finished;
    event.url = state->url;
    event.success = !state->failed;
    std::string path = path_from_destination(webkit_download_get_destination(download));
    if (!path.empty())
        event.path = path;
    (void)state->runtime->on_download(state->label, event);
}

void on_download_started(GtkRuntime* runtime, WebKitWebContext*, WebKitDownload* download) {
    std::optional<std::string> label = runtime->label_of(webkit_download_get_web_view(download));
    const char* uri = webkit_uri_request_get_uri(webkit_download_get_request(download));
    std::optional<Url> url = parse_url(uri != nullptr ? uri : "");
    // Only a window's page may download, and only from an address we can name.
    if (!label || !url) {
        webkit_download_cancel(download);
        return;
    }
    auto* state = new DownloadState();
    state->runtime = runtime;
    state->label = *label;
    state->url = *url;
    g_object_set_data_full(G_OBJECT(download), STATE_KEY, state,
                           [](gpointer p) { delete static_cast<DownloadState*>(p); });
    connect_signal(download, "decide-destination", &on_decide_destination, state);
    connect_signal(download, "failed", &on_failed, state);
    connect_signal(download, "finished", &on_finished, state);
}

}  // namespace

void watch_downloads(GtkRuntime& runtime, WebKitWebContext* context) {
    connect_signal(context, "download-started", &on_download_started, &runtime);
}

}  // namespace fw::gtk_backend
