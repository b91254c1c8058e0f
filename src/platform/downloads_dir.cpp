/*
 * The downloads folder: the user's configured one when set and not empty, otherwise Downloads
 * under the home folder.
 */
#include <glib.h>

#include <string>

#include "platform/platform.h"

namespace platform {

std::string downloads_dir() {
    const char* configured = g_get_user_special_dir(G_USER_DIRECTORY_DOWNLOAD);
    if (configured != nullptr && *configured != '\0') {
        return configured;
    }
    std::string home = g_get_home_dir();
    // A home of "/" gives "/Downloads".
    if (!home.empty() && home.back() == '/') {
        home.pop_back();
    }
    return home + "/Downloads";
}

}  // namespace platform
