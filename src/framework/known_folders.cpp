#include <glib.h>

#include "app.h"

namespace fw {

std::string known_folder_downloads() {
    const char* dir = g_get_user_special_dir(G_USER_DIRECTORY_DOWNLOAD);
    if (dir != nullptr && dir[0] != '\0') return dir;
    return std::string(g_get_home_dir()) + "/Downloads";
}

}  // namespace fw
