// The connect command of the launcher.
#pragma once

#include "desktop/main_window.h"
#include "framework/app.h"

namespace desktop {

// The connect command: opens or brings back "main" off the user-interface thread; on failure
// shows and focuses the launcher before rejecting the call.
void connect_command(fw::InvokeCall& call, const MainWindowAddOns& add_ons);

}  // namespace desktop
