// The command dispatcher, called on the user-interface thread for every page command call.
#include "program/dispatcher.h"

#include <map>
#include <string>

#include "desktop/about_window.h"
#include "desktop/connect.h"
#include "desktop/launcher_language.h"
#include "download_notifications/downloads_window.h"
#include "program/main_window_add_ons.h"
#include "startup_updates/update_prompt.h"

namespace program {

namespace {

using CommandBody = void (*)(fw::InvokeCall& call);

void connect(fw::InvokeCall& call) {
    desktop::connect_command(call, main_window_add_ons());
}

// Bodies that answer before they return run on the user-interface thread; connect hands
// itself to the asynchronous run time and answers later.
const std::map<std::string, CommandBody, std::less<>>& command_table() {
    static const std::map<std::string, CommandBody, std::less<>> table = {
        {"connect", connect},
        {"launcher_language", desktop::launcher_language_command},
        {"update_info", startup_updates::update_info_command},
        {"dismiss_update", startup_updates::dismiss_update_command},
        {"open_update_downloads", startup_updates::open_update_downloads_command},
        {"about_info", desktop::about_info_command},
        {"close_about", desktop::close_about_command},
        {"open_about_link", desktop::open_about_link_command},
        {"downloads_ready", download_notifications::downloads_ready_command},
        {"hide_downloads", download_notifications::hide_downloads_command},
        {"reveal_download", download_notifications::reveal_download_command},
    };
    return table;
}

}  // namespace

bool dispatch_command(fw::InvokeCall& call) {
    const auto& table = command_table();
    auto it = table.find(call.command);
    if (it == table.end())
        return false;
    it->second(call);
    return true;
}

}  // namespace program
