// The commands of the update prompt's page; they run on the user-interface thread.
#include "startup_updates/update_prompt.h"

#include <nlohmann/json.hpp>

#include "config/addresses.h"
#include "config/product.h"
#include "config/stored_language.h"
#include "framework/fatal.h"
#include "platform/platform.h"
#include "startup_updates/update_state.h"

namespace startup_updates {

namespace {

// An absent value becomes JSON null rather than an empty string, so the page can tell "nothing
// found" from text.
nlohmann::json optional_text(const std::optional<std::string>& value) {
    if (!value)
        return nullptr;
    return *value;
}

}  // namespace

UpdateInfo update_info(const fw::AppHandle& app) {
    UpdateState& state = fw::get_managed_state<UpdateState>(app);
    UpdateInfo info;
    info.installed = std::string(config::DESKTOP_VERSION);
    {
        // The lock is held only inside this block, for the copy, and is released before the
        // language is read. A poisoned lock is fatal here, while the check thread only reports it.
        auto slot = state.available_version.lock();
        if (slot.poisoned())
            fw::fatal(fw::POISONED_LOCK_TEXT);
        // Empty when the check found nothing newer or has not stored a version yet.
        info.available = *slot;
    }
    info.language = config::read_launcher_language();
    return info;
}

std::string update_info_json(const UpdateInfo& info) {
    // nlohmann's object is a std::map: the keys come out in ascending order.
    nlohmann::json object = nlohmann::json::object();
    // For installed "1.2.0" with nothing else known, the text is
    // {"available":null,"installed":"1.2.0","language":null}.
    object["installed"] = info.installed;
    object["available"] = optional_text(info.available);
    object["language"] = optional_text(info.language);
    return object.dump();
}

void update_info_command(fw::InvokeCall& call) {
    fw::resolve_invoke(call, update_info_json(update_info(fw::command_app(call))));
}

void dismiss_update_command(fw::InvokeCall& call) {
    fw::Result<fw::Window> window = fw::command_window(call);
    if (!window) {
        fw::resolve_invoke(call, window.failure());
        return;
    }
    (void)fw::close_window(window.value());
    fw::resolve_invoke(call, fw::json_null());
}

void open_update_downloads_command(fw::InvokeCall& call) {
    fw::Result<fw::Window> window = fw::command_window(call);
    if (!window) {
        fw::resolve_invoke(call, window.failure());
        return;
    }
    // The page is opened first. The prompt closes only when that succeeded, so a failure leaves it
    // open and answers the error to its page.
    if (fw::Status opened = platform::open_with_default_handler(config::download_page_url());
        !opened) {
        fw::resolve_invoke(call, opened.failure());
        return;
    }
    if (fw::Status closed = fw::close_window(window.value()); !closed) {
        fw::resolve_invoke(call, closed.failure());
        return;
    }
    fw::resolve_invoke(call, fw::json_null());
}

}  // namespace startup_updates
