// The launcher's language command over the stored language file.
#include "desktop/launcher_language.h"

#include "config/stored_language.h"

namespace desktop {

void launcher_language_command(fw::InvokeCall& call) {
    std::optional<std::string> code = config::read_launcher_language();
    fw::resolve_invoke(call, code ? fw::json_string(*code) : fw::json_null());
}

}  // namespace desktop
