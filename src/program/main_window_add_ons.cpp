// The one place that fills in desktop::MainWindowAddOns from the subsystems.
#include "program/main_window_add_ons.h"

#include "download_notifications/download_hook.h"
#include "download_notifications/downloads_window.h"
#include "startup_updates/update_check.h"

namespace program {

desktop::MainWindowAddOns main_window_add_ons() {
    desktop::MainWindowAddOns add_ons;
    add_ons.service_page_loaded = startup_updates::start_update_check;
    add_ons.download_hook = download_notifications::main_download_hook;
    add_ons.create_status_window = download_notifications::create_downloads_window;
    return add_ons;
}

}  // namespace program
