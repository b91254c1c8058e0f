// Known folders of the user (the Downloads folder), from GLib's XDG lookup.
#include <glib.h>

#include "app.h"

namespace fw {

// The XDG user directory DOWNLOAD, else $HOME/Downloads.
std::string known_folder_downloads() {
    const char* dir = g_get_user_special_dir(G_USER_DIRECTORY_DOWNLOAD);
    if (dir != nullptr && dir[0] != '\0')
        return dir;
    std::string home = g_get_home_dir();
    if (!home.empty() && home.back() == '/')
        home.pop_back();
    return home + "/Downloads";
}

}  // namespace fw
