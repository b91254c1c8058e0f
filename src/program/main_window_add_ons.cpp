// The one place that fills in desktop::MainWindowAddOns from the subsystems.
#include "program/main_window_add_ons.h"

#include "startup_updates/update_check.h"

namespace program {

desktop::MainWindowAddOns main_window_add_ons() {
    desktop::MainWindowAddOns add_ons;
    add_ons.service_page_loaded = startup_updates::start_update_check;
    return add_ons;
}

}  // namespace program
