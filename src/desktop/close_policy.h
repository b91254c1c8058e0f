#pragma once

#include "framework/app.h"

namespace desktop {

// The one window-event listener: decides by label what a close request does.
void handle_window_event(const fw::Window& window, fw::WindowEvent& event);

}  // namespace desktop
