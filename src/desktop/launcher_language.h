// The launcher's language command: the page asks which language the stored file names.
#pragma once

#include "framework/app.h"

namespace desktop {

// Answers the code stored beside the executable, or null; runs on the user-interface thread.
void launcher_language_command(fw::InvokeCall& call);

}  // namespace desktop
