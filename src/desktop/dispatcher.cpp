#include "desktop/dispatcher.h"

#include <map>
#include <string>

#include "desktop/connect.h"
#include "desktop/launcher_language.h"
#include "startup_updates/update_prompt.h"

namespace desktop {

namespace {

using CommandBody = void (*)(fw::InvokeCall& call);

// Bodies that answer before they return run on the user-interface thread; connect hands
// itself to the asynchronous run time and answers later.
const std::map<std::string, CommandBody, std::less<>>& command_table() {
    static const std::map<std::string, CommandBody, std::less<>> table = {
        {"connect", connect_command},
        {"launcher_language", launcher_language_command},
        {"update_info", startup_updates::update_info_command},
        {"dismiss_update", startup_updates::dismiss_update_command},
        {"open_update_downloads", startup_updates::open_update_downloads_command},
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

}  // namespace desktop
