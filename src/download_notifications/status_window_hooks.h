// The hooks of the download status window "downloads".
#pragma once

#include "framework/url.h"

namespace download_notifications {

// The status window stays on its own local page; unlike the other local windows, user
// information is not examined.
bool downloads_navigation_hook(const fw::Url& url);

}  // namespace download_notifications
