// Opening an address with the desktop's default handler (GIO); any thread.
#include <gio/gio.h>

#include <string>

#include "platform/platform.h"

namespace platform {

fw::Status open_with_default_handler(std::string_view uri) {
    std::string text(uri);
    GError* error = nullptr;
    if (g_app_info_launch_default_for_uri(text.c_str(), nullptr, &error)) {
        return fw::success();
    }
    std::string message = error != nullptr ? error->message : "no handler for " + text;
    g_clear_error(&error);
    return fw::Error{message};
}

}  // namespace platform
