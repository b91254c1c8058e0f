// What the local windows (update prompt, About, download status) share: their new-window hook
// and their opening over "main".
#pragma once

#include "framework/app.h"

namespace config {

// A local window opens no other window; the request is simply dropped.
void deny_new_window_hook(const fw::Url& url);

// Builds the window owned by "main"; does nothing when main has gone. Any thread but the
// user-interface thread, since the build waits for it.
void build_over_main(const fw::AppHandle& app, fw::WebviewWindowBuilder builder);

}  // namespace config
