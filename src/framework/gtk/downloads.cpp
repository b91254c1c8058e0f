// Downloads: the window's download hook chooses (or refuses) the destination once the
// engine knows the suggested file name, and hears how the download ended.
#include <chrono>
#include <optional>
#include <set>
#include <string>
#include <utility>

#include "download_files.h"
#include "download_leftovers.h"
#include "framework/tasks.h"
#include "framework/trace.h"
#include "framework/url.h"
#include "gtk_runtime.h"
#include "network_process.h"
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

    // ---- how it ends (the ending functions below) ----
    // Its end has been dealt with: whatever the engine reports later changes nothing.
    bool ended = false;
    // The locked record that lets the next start tidy up after a killed run.
    std::optional<DownloadRecord> record;
    // The check for a download whose network process has gone (0: none), and its watch.
    guint lost_check = 0;
    std::optional<NetworkLossWatch> network;

    ~DownloadState() {
        if (lost_check != 0)
            g_source_remove(lost_check);
    }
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

// The length the server announced for a body sent as is; 0 when none can be compared: a coded
// body's announced length counts coded bytes, the received length decoded ones.
guint64 announced_length(WebKitDownload* download) {
    WebKitURIResponse* response = webkit_download_get_response(download);
    if (response == nullptr)
        return 0;
    SoupMessageHeaders* headers = webkit_uri_response_get_http_headers(response);
    const char* coding =
        headers != nullptr ? soup_message_headers_get_one(headers, "Content-Encoding") : nullptr;
    if (coding != nullptr && g_ascii_strcasecmp(coding, "identity") != 0)
        return 0;
    return webkit_uri_response_get_content_length(response);
}

// The engine reports success when the server closes the connection cleanly, even before the
// length it announced has arrived.
bool cut_short(WebKitDownload* download) {
    guint64 announced = announced_length(download);
    return announced != 0 && webkit_download_get_received_data_length(download) < announced;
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

// The private folder goes with what the engine left in it, and its record with it, unless
// what the end could not remove keeps them (release_download_files); the claim is let go.
void release_private_folder(DownloadState& state) {
    if (state.claim && state.private_folder)
        release_download_files(*state.claim, *state.private_folder, state.record);
    state.record.reset();
    state.private_folder.reset();
    state.claim.reset();
}

// ---- the ends of a download that the engine does not report ----

// How often a running download is checked for a lost network process, and how long after
// such a loss it must have made no progress to count as lost.
constexpr guint LOST_CHECK_SECONDS = 5;
constexpr gint64 LOST_AFTER_US = 10 * G_USEC_PER_SEC;

// Every download between its start and its end, each with a reference of its own, so that
// the end of the program can tidy their files.
std::set<WebKitDownload*>& running_downloads() {
    static auto* running = new std::set<WebKitDownload*>();  // lives as long as the process
    return *running;
}

// Set as the end of the program tidies up: a download that starts later is cancelled at once,
// before it has any file; one that started earlier is in the running list.
bool downloads_refused = false;

void track_download(WebKitDownload* download) {
    if (running_downloads().insert(download).second)
        g_object_ref(download);
}

// Last of all: the reference dropped may be the download's last, and its state goes with it.
void untrack_download(WebKitDownload* download) {
    if (running_downloads().erase(download) != 0)
        g_object_unref(download);
}

DownloadState* state_of(WebKitDownload* download) {
    return static_cast<DownloadState*>(g_object_get_data(G_OBJECT(download), STATE_KEY));
}

// The locked record that lets the next start remove what a killed run left. Without it such
// files could never be proven the program's own, so a download that cannot have one fails.
bool keep_record(DownloadState& state) {
    if (!state.private_folder || !state.claim)
        return false;
    state.record = record_download(*state.claim, *state.private_folder);
    return state.record.has_value();
}

void stop_lost_check(DownloadState& state) {
    if (state.lost_check != 0)
        g_source_remove(state.lost_check);
    state.lost_check = 0;
}

// Nothing of the download remains, and whatever the engine reports of it later changes
// nothing.
void end_download_files(DownloadState& state) {
    state.ended = true;
    stop_lost_check(state);
    discard_download(state);
    release_private_folder(state);
}

// How long the end of the program waits for the engine's network processes to be gone.
constexpr std::chrono::milliseconds NETWORK_END_WAIT{1000};

bool any_download_running() {
    for (WebKitDownload* download : running_downloads()) {
        DownloadState* state = state_of(download);
        if (state != nullptr && !state->ended)
            return true;
    }
    return false;
}

// The engine has written the whole download, and its report of that is still on its way: the
// file on disk tells, not the byte count the engine has passed on so far.
bool finished_unheard(WebKitDownload* download, const DownloadState& state) {
    if (state.refused || state.failed || !state.private_folder)
        return false;
    return staged_file_complete(*state.private_folder, announced_length(download));
}

// A finished download is placed at the program's end as at its report, though nothing is left
// to show it; one that cannot be placed leaves nothing.
void keep_finished_download(DownloadState& state) {
    state.ended = true;
    stop_lost_check(state);
    if (!place_download(state))
        discard_download(state);
    release_private_folder(state);
}

void report_end(const DownloadState& state) {
    trace_moment(state.failed ? "download failed" : "download finished",
                 state.destination.value_or(""));
    DownloadEvent event;
    event.kind = DownloadEventKind::Finished;
    event.url = state.url;
    event.success = !state.failed;
    event.path = state.destination;
    (void)state.runtime->on_download(state.label, event);
}

// The engine's network process died under the download: WebKitGTK reports nothing more of
// it, so the program ends it as failed itself. It is not cancelled: WebKitGTK 2.50 crashes
// cancelling a download whose network process has gone.
void lose_download(WebKitDownload* download, DownloadState& state) {
    state.failed = true;
    end_download_files(state);
    report_end(state);
    untrack_download(download);
}

// WebKitGTK reports nothing of a download whose network process has died; it is checked
// for that every few seconds instead (NetworkLossWatch).
gboolean check_lost(gpointer data) {
    auto* download = static_cast<WebKitDownload*>(data);
    DownloadState* state = state_of(download);
    guint64 received = webkit_download_get_received_data_length(download);
    if (!state->network->lost(received, g_get_monotonic_time()))
        return G_SOURCE_CONTINUE;
    state->lost_check = 0;  // this source ends with its return
    lose_download(download, *state);
    return G_SOURCE_REMOVE;
}

void start_lost_check(WebKitDownload* download, DownloadState& state) {
    state.network.emplace(LOST_AFTER_US, NetworkLossWatch::Processes{});
    state.lost_check = g_timeout_add_seconds(LOST_CHECK_SECONDS, check_lost, download);
}

}  // namespace

void end_running_downloads() {
    downloads_refused = true;
    // No download is cancelled: WebKitGTK crashes cancelling one whose network process is
    // going, and a signal to the whole process group ends that process in the same instant as
    // this one, while /proc still shows it running. The network processes are ended instead,
    // which is safe however far their own end has come: once they are gone, nothing writes or
    // renames in a private folder any more, and no file is held open there (a FUSE mount keeps
    // an unlinked open file as a hidden one, which would keep its folder). Should one outlive
    // the wait, what it still does touches nothing of Downloads: it writes on into an unlinked
    // file, and a finish renames within a folder that is no more (remove_private_folder takes
    // what it renamed in the instant before). A download that the engine has finished writing,
    // though its report has not come, is placed as the report would have had it. The
    // references stay: the process ends next, and dropping one could be the engine's cue to act.
    if (any_download_running())
        (void)end_network_processes(NETWORK_END_WAIT);
    for (WebKitDownload* download : running_downloads()) {
        DownloadState* state = state_of(download);
        if (state == nullptr || state->ended)
            continue;
        if (finished_unheard(download, *state))
            keep_finished_download(*state);
        else
            end_download_files(*state);
    }
}

bool destination_may_be_claimed(bool download_ended) {
    return !download_ended && !downloads_refused;
}

void sweep_leftovers_in_background() {
    std::string folder = known_folder_downloads();
    // Where the last sweep stopped, in the program's own cache folder (WebKit's cache is there).
    std::string place;
    if (const char* program = g_get_prgname(); program != nullptr) {
        GCharPtr cache(g_build_filename(g_get_user_cache_dir(), program, nullptr));
        if (g_mkdir_with_parents(cache.get(), 0700) == 0)
            place = join_path(cache.get(), "download-sweep");
    }
    // A thread of its own: a slow Downloads folder (a network file system) holds no worker
    // that the program's commands need. Nothing waits for its outcome.
    spawn_blocking_task(
        [folder, place] {
            (void)sweep_download_leftovers(folder, {}, place);
            return success();
        },
        [](Status) {});
}

namespace {

// Each download's handlers share its state; the download owns it, so it lasts as long as they.
gboolean on_decide_destination(DownloadState* state, WebKitDownload* download,
                               gchar* suggested_name) {
    // Ended already (lost, and reported so) or asking as the program ends: it claims nothing,
    // and nothing more is reported of it. As the program ends nothing is cancelled through the
    // engine (end_running_downloads); a download taken for lost that still asks has a network
    // process that answers, and is cancelled.
    if (!destination_may_be_claimed(state->ended)) {
        state->refused = true;
        if (!downloads_refused)
            webkit_download_cancel(download);
        return TRUE;
    }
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
    if (!destination.empty() && !keep_record(*state))
        destination.clear();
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
    if (state->ended)
        return;
    state->ended = true;
    stop_lost_check(*state);
    // A refused download was never the page's: nothing to report.
    if (state->refused) {
        untrack_download(download);
        return;
    }
    if (!state->failed && (cut_short(download) || !place_download(*state)))
        state->failed = true;
    if (state->failed)
        discard_download(*state);
    release_private_folder(*state);
    report_end(*state);
    untrack_download(download);
}

void on_download_started(GtkRuntime* runtime, WebKitWebContext*, WebKitDownload* download) {
    std::optional<std::string> label = runtime->label_of(webkit_download_get_web_view(download));
    const char* uri = webkit_uri_request_get_uri(webkit_download_get_request(download));
    std::optional<Url> url = parse_url(uri != nullptr ? uri : "");
    // Only a window's page may download, only from an address we can name, and only while the
    // program is not ending.
    if (!label || !url || downloads_refused) {
        webkit_download_cancel(download);
        return;
    }
    trace_moment("download started", uri);
    auto* state = new DownloadState();
    state->runtime = runtime;
    state->label = *label;
    state->url = *url;
    g_object_set_data_full(G_OBJECT(download), STATE_KEY, state,
                           [](gpointer p) { delete static_cast<DownloadState*>(p); });
    connect_signal(download, "decide-destination", &on_decide_destination, state);
    connect_signal(download, "failed", &on_failed, state);
    connect_signal(download, "finished", &on_finished, state);
    track_download(download);
    // From its start: its network process may go before its server has answered.
    start_lost_check(download, *state);
}

}  // namespace

void watch_downloads(GtkRuntime& runtime, WebKitWebContext* context) {
    connect_signal(context, "download-started", &on_download_started, &runtime);
}

}  // namespace fw::gtk_backend
