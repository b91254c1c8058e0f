// The command dispatcher: every page command call, by name, to its subsystem.
#pragma once

#include "framework/app.h"

namespace program {

// The one handler of every page command call. Returns false for a name it does not know.
bool dispatch_command(fw::InvokeCall& call);

}  // namespace program
