// The Downloads registry's routines: recording and delivering statuses, granting and
// trading reveal tokens. User-interface thread; each holds the Downloads lock throughout.
#include "download_notifications/download_registry.h"

#include <algorithm>
#include <filesystem>
#include <limits>
#include <system_error>

#include "config/window_labels.h"
#include "framework/fatal.h"

namespace download_notifications {

namespace {

namespace fs = std::filesystem;

// Every routine below locks this one managed registry, so the pending queue, the ready flag and
// the reveal tokens change only under it.
DownloadsMutex& registry(const fw::AppHandle& app) {
    return fw::get_managed_state<DownloadsMutex>(app);
}

// Clamps the value into the int32 range, e.g. 3000000000 becomes 2147483647, instead of wrapping
// on the cast.
int32_t saturated(int64_t value) {
    constexpr int64_t low = std::numeric_limits<int32_t>::min();
    constexpr int64_t high = std::numeric_limits<int32_t>::max();
    return static_cast<int32_t>(std::clamp(value, low, high));
}

// A missing path or a filesystem error gives false instead of throwing.
bool is_file(const std::string& path) {
    std::error_code ec;
    return fs::is_regular_file(path, ec);
}

// canonical resolves symbolic links and ".." and needs the path to exist; any error gives none.
std::optional<fs::path> canonical(const std::string& path) {
    std::error_code ec;
    fs::path result = fs::canonical(path, ec);
    if (ec)
        return std::nullopt;
    return result;
}

}  // namespace

// An entry expiring exactly at `now` is removed, which agrees with take_reveal refusing at now >=
// expires.
void purge_expired_reveals(Downloads& downloads, Clock::time_point now) {
    std::erase_if(downloads.reveals,
                  [now](const auto& entry) { return entry.second.expires <= now; });
}

// Only a regular file directly inside the Downloads folder qualifies. "Downloads/sub/a.pdf" has
// parent "…/sub" and fails, and a link that resolves outside the folder fails after canonical. An
// unresolvable folder always gives false.
bool may_reveal(const std::string& path, const std::string& downloads_folder) {
    if (!is_file(path))
        return false;
    std::optional<fs::path> file = canonical(path);
    std::optional<fs::path> folder = canonical(downloads_folder);
    return file && folder && file->parent_path() == *folder;
}

// Tokens are the counter's decimal text ("1", "2", …), so each grant adds a new key. An expired
// entry is cleared by the next purge or take.
RevealToken grant_reveal(Downloads& downloads, const std::string& path, Clock::time_point now) {
    ++downloads.last_token;
    RevealToken token = std::to_string(downloads.last_token);
    downloads.reveals[token] = RevealEntry{path, now + REVEAL_TOKEN_LIFETIME};
    return token;
}

// The token is spent before the checks, so one that is expired, or whose file is gone, still
// cannot be tried again. Every failure gives the same NO_LONGER_AVAILABLE text.
fw::Result<std::string> take_reveal(Downloads& downloads, const std::string& token,
                                    Clock::time_point now) {
    auto it = downloads.reveals.find(token);
    if (it == downloads.reveals.end())
        return fw::Error{NO_LONGER_AVAILABLE};
    RevealEntry entry = std::move(it->second);
    downloads.reveals.erase(it);
    if (now >= entry.expires || !is_file(entry.path))
        return fw::Error{NO_LONGER_AVAILABLE};
    return entry.path;
}

// Places the status window's outer frame at main's bottom-right inner corner, less the margin.
// Example: inner origin (100, 50), size 1000×800, status 300×120 and margin m give (800 − m, 730 −
// m). The sums are done in int64 before saturating.
fw::PhysicalPosition status_window_position(fw::PhysicalPosition main_inner,
                                            fw::PhysicalSize main_inner_size,
                                            fw::PhysicalSize status_outer) {
    int64_t x =
        int64_t{main_inner.x} + main_inner_size.width - status_outer.width - STATUS_WINDOW_MARGIN;
    int64_t y =
        int64_t{main_inner.y} + main_inner_size.height - status_outer.height - STATUS_WINDOW_MARGIN;
    return {saturated(x), saturated(y)};
}

// Per axis, the larger of outer and inner is used, so an outer size reported smaller than the
// inner size cannot push the window past main's edge.
fw::PhysicalSize status_window_extent(fw::PhysicalSize outer, fw::PhysicalSize inner) {
    return {std::max(outer.width, inner.width), std::max(outer.height, inner.height)};
}

// status_json is embedded as the event's detail object; the page listens for the event name
// 'talverin-download-status'.
std::string status_event_script(const DownloadStatus& status) {
    return "window.dispatchEvent(new CustomEvent('talverin-download-status', {detail:" +
           status_json(status) + "}));";
}

// If either window is missing, the status is dropped, not queued. If any size or position query
// fails, the window keeps its old place but still gets the event and is shown.
void show_download_status(const fw::AppHandle& app, const DownloadStatus& status) {
    std::optional<fw::Window> window = fw::get_webview_window(app, config::labels::DOWNLOADS);
    std::optional<fw::Window> main = fw::get_webview_window(app, config::labels::MAIN);
    if (!window || !main)
        return;
    fw::Result<fw::PhysicalPosition> main_position = fw::get_inner_position(*main);
    fw::Result<fw::PhysicalSize> main_size = fw::get_inner_size(*main);
    fw::Result<fw::PhysicalSize> outer = fw::get_outer_size(*window);
    fw::Result<fw::PhysicalSize> inner = fw::get_inner_size(*window);
    if (main_position && main_size && outer && inner) {
        fw::PhysicalSize extent = status_window_extent(outer.value(), inner.value());
        (void)fw::set_window_position(
            *window, status_window_position(main_position.value(), main_size.value(), extent));
    }
    (void)fw::evaluate_script(*window, status_event_script(status));
    (void)fw::show_window(*window);
}

// Expired tokens are purged first, so the map only grows by live entries. A token is granted only
// for a path that passes may_reveal. Before ready, records queue in arrival order.
void record_download_status(const fw::AppHandle& app, DownloadStatus record,
                            const std::optional<std::string>& path, Clock::time_point now) {
    auto downloads = registry(app).lock();
    // A poisoned lock ends the program here, whereas reveal_download reports the same case to its
    // caller.
    if (downloads.poisoned())
        fw::fatal(fw::POISONED_LOCK_TEXT);
    purge_expired_reveals(*downloads, now);
    if (path && may_reveal(*path, fw::known_folder_downloads()))
        record.reveal = grant_reveal(*downloads, *path, now);
    if (downloads->ready) {
        show_download_status(app, record);
        return;
    }
    downloads->pending.push_back(std::move(record));
}

// ready is set and the queue is swapped out before delivery, so pending is left empty and the
// queued statuses are shown in the order they arrived.
void downloads_ready(const fw::AppHandle& app) {
    auto downloads = registry(app).lock();
    if (downloads.poisoned())
        fw::fatal(fw::POISONED_LOCK_TEXT);
    downloads->ready = true;
    std::deque<DownloadStatus> waiting;
    waiting.swap(downloads->pending);
    for (const DownloadStatus& status : waiting) show_download_status(app, status);
}

// With ready false, later statuses queue again until the next downloads_ready.
void downloads_page_lost(const fw::AppHandle& app) {
    auto downloads = registry(app).lock();
    if (downloads.poisoned())
        fw::fatal(fw::POISONED_LOCK_TEXT);
    downloads->ready = false;
    if (std::optional<fw::Window> window = fw::get_webview_window(app, config::labels::DOWNLOADS))
        (void)fw::hide_window(*window);
}

// The token is spent under the lock before `reveal` is called, and `reveal` itself runs while the
// lock is still held. A failure inside `reveal` therefore still leaves the token used.
void reveal_download(const fw::AppHandle& app, const std::string& token, platform::RevealDone done,
                     const Revealer& reveal, Clock::time_point now) {
    auto downloads = registry(app).lock();
    if (downloads.poisoned()) {
        done(fw::Error{fw::POISONED_LOCK_TEXT});
        return;
    }
    fw::Result<std::string> path = take_reveal(*downloads, token, now);
    if (!path) {
        done(path.failure());
        return;
    }
    reveal(path.value(), std::move(done));
}

}  // namespace download_notifications
