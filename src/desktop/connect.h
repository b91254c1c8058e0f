#pragma once

#include "framework/app.h"

namespace desktop {

// The connect command: opens or brings back "main" off the user-interface thread; on failure
// shows and focuses the launcher before rejecting the call.
void connect_command(fw::InvokeCall& call);

}  // namespace desktop
