// The close policy: what a close request does, by window label.
#pragma once

#include "framework/app.h"

namespace program {

// The one window-event listener, on the user-interface thread: decides by label what a close
// request does.
void handle_window_event(const fw::Window& window, fw::WindowEvent& event);

}  // namespace program
