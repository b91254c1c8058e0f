// The update prompt's window "update" and its hooks.
#pragma once

#include "framework/app.h"

namespace startup_updates {

inline constexpr double UPDATE_WIDTH = 480, UPDATE_HEIGHT = 300;

// Opens the window "update", owned by "main"; does nothing when main has gone. Called from the
// update check's thread.
void open_update_prompt(const fw::AppHandle& app);

// The prompt stays on its own local page.
bool update_navigation_hook(const fw::Url& url);

}  // namespace startup_updates
