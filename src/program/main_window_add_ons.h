// The add-ons the wiring hands to the main window: what its hooks reach beyond the desktop shell.
#pragma once

#include "desktop/main_window.h"

namespace program {

// Every member filled in from the subsystems; connect passes the record down to "main".
desktop::MainWindowAddOns main_window_add_ons();

}  // namespace program
