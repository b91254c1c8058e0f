// The main window: the service's application page with the injected scripts and the Help menu.
#pragma once

#include <functional>
#include <optional>
#include <string>

#include "framework/app.h"

namespace desktop {

inline constexpr double MAIN_WIDTH = 1180, MAIN_HEIGHT = 820;
inline constexpr double MAIN_MIN_WIDTH = 420, MAIN_MIN_HEIGHT = 560;

// What the main window's hooks reach beyond the desktop shell. Filled in at one place only,
// program::main_window_add_ons() (src/program/main_window_add_ons.cpp), and handed down
// explicitly through connect; desktop never includes the subsystems these come from. An empty
// member does nothing. Add a member here and fill it in there.
struct MainWindowAddOns {
    // Called on the user-interface thread each time a service page has finished loading in
    // "main"; the wiring starts the update check of the run with it.
    std::function<void(const fw::AppHandle&)> service_page_loaded;
    // Main's download hook (user-interface thread): where a download of the service page goes,
    // and what becomes of its start and its end.
    fw::DownloadHandler download_hook;
    // Creates the hidden download-status window, owned by "main", right after "main" itself;
    // its error fails the opening. Runs on connect's blocking task.
    std::function<fw::Status(const fw::AppHandle&, const fw::Window& main)> create_status_window;
};

// The body of connect: under the connect lock, creates "main" on the service's application
// page, or brings it back and loads that page again. Runs on a blocking task.
fw::Status open_main_window(const fw::AppHandle& app, const std::optional<std::string>& language,
                            const MainWindowAddOns& add_ons);

// SERVICE_ORIGIN + SERVICE_APP_PATH, parsed.
fw::Url application_page_url();

}  // namespace desktop
