// The language preset script of "main"; the other scripts are embedded by the build.
#include "desktop/service_scripts.h"

#include "config/stored_language.h"

namespace desktop {

std::string language_init_script(std::string_view code) {
    // The code lands inside a script: only the six plain codes may ever get there.
    if (!config::is_language_code(code))
        return {};
    static constexpr std::string_view PLACEHOLDER = "@LANGUAGE_CODE@";
    std::string script(LANGUAGE_SCRIPT_TEMPLATE);
    for (size_t at = script.find(PLACEHOLDER); at != std::string::npos;
         at = script.find(PLACEHOLDER, at + code.size())) {
        script.replace(at, PLACEHOLDER.size(), code);
    }
    return script;
}

}  // namespace desktop
