// Hooks shared by the local windows (update prompt, About, download status).
#pragma once

#include "framework/url.h"

namespace config {

// A local window opens no other window; the request is simply dropped.
void deny_new_window_hook(const fw::Url& url);

}  // namespace config
