// The Help menu of "main": its texts in six languages, the menu bar and its event handler.
#pragma once

#include <optional>
#include <string>

#include "framework/app.h"

namespace desktop {

struct HelpMenuTexts {
    const char* language;
    const char* title;
    const char* support;
    const char* about;
};

// The Help menu texts of a language; English when there is none or no row for it.
const HelpMenuTexts& help_menu_texts(const std::optional<std::string>& language);

// The menu bar of "main": Help with "support", a separator and "about".
fw::Menu build_help_menu(const std::optional<std::string>& language);

// Answers the items of the Help menu.
void handle_menu_event(const fw::Window& window, const std::string& item_id);

}  // namespace desktop
