// Downloads: the window's download hook chooses (or refuses) the destination once the
// engine knows the suggested file name, and hears how the download ended.
#include <optional>
#include <string>
#include <utility>

#include "download_files.h"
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
    // The path the hook chose; the engine never writes there itself.
    std::optional<std::string> destination;
    // The hook's claim: the Downloads folder and the empty file holding the name, both held
    // open; after a placement, the name the file was saved under.
    std::optional<ClaimedFile> claim;
    // The folder made for this download alone, where the engine writes (download_files.h).
    std::optional<PrivateFolder> private_folder;
};

// WebKitGTK's GTK 3 interface names destinations by file URI; the hook speaks in paths.
std::string destination_from_path(const std::string& path) {
    GCharPtr uri(g_filename_to_uri(path.c_str(), nullptr, nullptr));
    return uri ? std::string(uri.get()) : std::string();
}

// The Downloads folder and the suggested name's last component. A suggestion that names no
// file ("", "/", ".", "..") ends the proposal in "/", which has no final component.
std::string proposed_destination(const char* suggested_name) {
    GCharPtr base(g_path_get_basename(suggested_name != nullptr ? suggested_name : ""));
    std::string folder = known_folder_downloads();
    std::string name = base ? base.get() : "";
    if (name == "." || name == "/" || name == "..")
        name.clear();
    return folder + "/" + name;
}

// The engine's target for a claimed destination: a short name in a private folder beside
// it, so that the engine's temporaries and backups can meet nothing but its own files.
std::string engine_destination(DownloadState& state, ClaimedFile claim) {
    state.claim = std::move(claim);
    state.private_folder = make_private_folder(*state.claim);
    if (!state.private_folder)
        return {};
    return destination_from_path(staged_file_path(*state.private_folder));
}

// The engine reports success when the server closes the connection cleanly, even before the
// length it announced has arrived. A length is compared only when the body was sent as is:
// a coded body's announced length counts coded bytes, the received length decoded ones.
bool cut_short(WebKitDownload* download) {
    WebKitURIResponse* response = webkit_download_get_response(download);
    if (response == nullptr)
        return false;
    guint64 announced = webkit_uri_response_get_content_length(response);
    if (announced == 0)
        return false;
    SoupMessageHeaders* headers = webkit_uri_response_get_http_headers(response);
    const char* coding =
        headers != nullptr ? soup_message_headers_get_one(headers, "Content-Encoding") : nullptr;
    if (coding != nullptr && g_ascii_strcasecmp(coding, "identity") != 0)
        return false;
    return webkit_download_get_received_data_length(download) < announced;
}

// The finished file onto the claimed name, or the next free one of its series when the
// name was taken meanwhile; false leaves the name as it was.
bool place_download(DownloadState& state) {
    if (!state.claim || !state.private_folder)
        return false;
    if (!move_into_place(*state.private_folder, *state.claim))
        return false;
    state.destination = state.claim->path();
    return true;
}

// Nothing of a download that did not complete remains: the hook's empty file goes unless
// something else has taken its place meanwhile.
void discard_download(DownloadState& state) {
    if (state.claim)
        remove_placeholder(*state.claim);
}

// The private folder goes with what the engine left in it, and the claim is let go.
void release_private_folder(DownloadState& state) {
    if (state.claim && state.private_folder)
        remove_private_folder(*state.claim, *state.private_folder);
    state.private_folder.reset();
    state.claim.reset();
}

// Each download's handlers share its state; the download owns it, so it lasts as long as they.
gboolean on_decide_destination(DownloadState* state, WebKitDownload* download,
                               gchar* suggested_name) {
    DownloadEvent event;
    event.kind = DownloadEventKind::Requested;
    event.url = state->url;
    event.destination = proposed_destination(suggested_name);
    bool proceed = state->runtime->on_download(state->label, event);
    std::string destination;
    if (proceed)
        state->destination = event.destination;
    if (proceed && event.claim)
        destination = engine_destination(*state, std::move(*event.claim));
    if (destination.empty()) {
        // Refused: never the page's. Accepted but unusable: it ends as a failure.
        state->refused = !proceed;
        state->failed = true;
        discard_download(*state);
        release_private_folder(*state);
        webkit_download_cancel(download);
        return TRUE;
    }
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
    if (!state->failed && (cut_short(download) || !place_download(*state)))
        state->failed = true;
    if (state->failed)
        discard_download(*state);
    release_private_folder(*state);
    DownloadEvent event;
    event.kind = DownloadEventKind::Finished;
    event.url = state->url;
    event.success = !state->failed;
    event.path = state->destination;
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
