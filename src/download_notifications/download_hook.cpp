// Main's download hook, user-interface thread: chooses and claims the destination of each
// download and reports its start and its end to the registry.
#include "download_notifications/download_hook.h"

#include <filesystem>
#include <system_error>

#include "config/addresses.h"
#include "config/stored_language.h"
#include "download_notifications/download_naming.h"
#include "download_notifications/download_registry.h"

namespace download_notifications {

namespace {

// Returns false, with nothing recorded, when there is no Downloads folder or it cannot be created.
// Otherwise it returns true even when the claim is empty, since an empty claim already makes the
// download end as failed.
bool download_requested(const fw::AppHandle& app, fw::DownloadEvent& event,
                        const std::optional<std::string>& lang) {
    std::string folder = fw::known_folder_downloads();
    if (folder.empty())
        return false;
    std::error_code ec;
    std::filesystem::create_directories(folder, ec);
    if (ec)
        return false;
    ClaimedPath destination = claim_download_path(folder, download_file_name(event.destination));
    // The started record carries the name actually claimed, not the engine's proposal. Its last
    // field, the reveal token, is left empty; the call below passes no path, so none is granted.
    DownloadStatus started{STATE_STARTED, event.url.href,
                           final_component(destination.path).value_or(""), lang, std::nullopt};
    record_download_status(app, std::move(started), std::nullopt);
    // The proposed destination is replaced by the claimed path, and the claim moves into the
    // event, so the engine writes into the file created for it.
    event.destination = destination.path;
    event.claim = std::move(destination.claim);
    return true;
}

void download_finished(const fw::AppHandle& app, const fw::DownloadEvent& event,
                       const std::optional<std::string>& lang) {
    // When the engine reports no path, the record gets an empty name.
    std::string name = event.path ? final_component(*event.path).value_or("") : "";
    DownloadStatus status{event.success ? STATE_FINISHED : STATE_FAILED, event.url.href, name, lang,
                          std::nullopt};
    // A failed download never hands on a path, so it can never earn a reveal token.
    std::optional<std::string> path = event.success ? event.path : std::nullopt;
    record_download_status(app, std::move(status), path);
}

}  // namespace

// A URL of main that cannot be read counts as "not a service page", so the download is refused.
bool main_download_hook(const fw::Webview& webview, fw::DownloadEvent& event) {
    fw::Result<fw::Url> current = fw::get_webview_url(webview);
    if (!current || !config::is_service_url(current.value()))
        return false;
    // The launcher language is read from the stored file on each event, so a change shows in the
    // next record.
    return handle_download_event(webview.app, event, config::read_launcher_language());
}

bool handle_download_event(const fw::AppHandle& app, fw::DownloadEvent& event,
                           const std::optional<std::string>& lang) {
    // Every kind other than Requested is handled as the end of the download.
    if (event.kind == fw::DownloadEventKind::Requested)
        return download_requested(app, event, lang);
    download_finished(app, event, lang);
    return true;
}

}  // namespace download_notifications
