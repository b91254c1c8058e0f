#pragma once

#include "framework/app.h"

namespace desktop {

// The one handler of every page command call. Returns false for a name it does not know.
bool dispatch_command(fw::InvokeCall& call);

}  // namespace desktop
