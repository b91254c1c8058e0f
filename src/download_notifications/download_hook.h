// Main's download hook: downloads of the service page go into the Downloads folder under a
// name that replaces nothing, and each start and end becomes a status record.
#pragma once

#include <optional>
#include <string>

#include "framework/app.h"

namespace download_notifications {

// Main's download hook, on the user-interface thread: only while "main" shows a service page
// are downloads accepted and their ends reported; otherwise it answers false and records nothing.
bool main_download_hook(const fw::Webview& webview, fw::DownloadEvent& event);

// The hook's work once its guard (main shows a service page) has passed: `lang` is the
// stored launcher language. Requested: true when the download may go on to the destination
// left in the event. Finished: always true.
bool handle_download_event(const fw::AppHandle& app, fw::DownloadEvent& event,
                           const std::optional<std::string>& lang);

}  // namespace download_notifications
