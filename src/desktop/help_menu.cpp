// The Help menu of "main" and what its two items do. Runs on the user-interface thread.
#include "desktop/help_menu.h"

#include <array>

#include "config/product.h"
#include "desktop/about_window.h"
#include "desktop/maker_links.h"

namespace desktop {

namespace {

// Row 0 is the fallback of help_menu_texts, so the English row has to stay first. Each row lists
// language code, menu title, Support item and About item, in that order.
constexpr std::array<HelpMenuTexts, 6> HELP_MENU_TEXTS = {{
    {"en", "Help", "Support", "About " TALVERIN_PRODUCT_NAME},
    {"de", "Hilfe", "Support", "\u00DCber " TALVERIN_PRODUCT_NAME},
    {"fr", "Aide", "Assistance", "\u00C0 propos de " TALVERIN_PRODUCT_NAME},
    {"es", "Ayuda", "Soporte", "Acerca de " TALVERIN_PRODUCT_NAME},
    {"it", "Aiuto", "Assistenza", "Informazioni su " TALVERIN_PRODUCT_NAME},
    {"ru", "\u0421\u043F\u0440\u0430\u0432\u043A\u0430",
     "\u041F\u043E\u0434\u0434\u0435\u0440\u0436\u043A\u0430",
     "\u041E \u043F\u0440\u043E\u0433\u0440\u0430\u043C\u043C\u0435 " TALVERIN_PRODUCT_NAME},
}};

}  // namespace

// The match is exact and case-sensitive: "de" returns row 1, while "DE", "pt" or no language at
// all return row 0. The reference points into the static table, so it outlives any call.
const HelpMenuTexts& help_menu_texts(const std::optional<std::string>& language) {
    if (language) {
        for (const HelpMenuTexts& row : HELP_MENU_TEXTS) {
            if (*language == row.language)
                return row;
        }
    }
    return HELP_MENU_TEXTS[0];
}

// The ids "support" and "about" are the same texts handle_menu_event compares, so renaming one
// means renaming both.
fw::Menu build_help_menu(const std::optional<std::string>& language) {
    const HelpMenuTexts& texts = help_menu_texts(language);
    fw::MenuItem support = fw::create_menu_item("support", texts.support);
    fw::MenuSeparator separator = fw::create_menu_separator();
    fw::MenuItem about = fw::create_menu_item("about", texts.about);
    fw::Submenu help = fw::create_submenu(texts.title, {support, separator, about});
    return fw::create_menu({help});
}

// Any id other than the two Help items is ignored.
void handle_menu_event(const fw::Window& window, const std::string& item_id) {
    // A contact page that cannot be opened leaves nothing to tell the user here.
    if (item_id == "support") {
        (void)about_link_url("support");
        // The result of about_link_url is dropped on purpose, so a failed open ends here without a
        // message.
        return;
    }
    // The About window is opened for the app that owns the window where the menu was used.
    if (item_id == "about")
        show_about_window(window.app);
}

}  // namespace desktop
