// The commands of the update prompt's page.
#pragma once

#include <optional>
#include <string>

#include "framework/app.h"

namespace startup_updates {

struct UpdateInfo {
    std::string installed;
    std::optional<std::string> available;
    std::optional<std::string> language;
};

UpdateInfo update_info(const fw::AppHandle& app);
// The JSON text of the answer; keys in ascending order.
std::string update_info_json(const UpdateInfo& info);

void update_info_command(fw::InvokeCall& call);
void dismiss_update_command(fw::InvokeCall& call);
void open_update_downloads_command(fw::InvokeCall& call);

}  // namespace startup_updates
