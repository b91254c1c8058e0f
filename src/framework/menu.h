// Menus are plain data; the backend turns them into native menu bars.
#pragma once

#include <string>
#include <variant>
#include <vector>

namespace fw {

// A clickable entry. `enabled` starts true unless the caller clears it.
struct MenuItem {
    std::string id;
    std::string text;
    bool enabled = true;
};
// Carries no data: only its place among the entries counts.
struct MenuSeparator {};
using MenuEntry = std::variant<MenuItem, MenuSeparator>;

// Entries keep the order they are given in, separators included.
struct Submenu {
    std::string title;
    std::vector<MenuEntry> entries;
};

struct Menu {
    std::vector<Submenu> submenus;
};

// Items made here always start enabled; clear `enabled` afterwards to disable one.
inline MenuItem create_menu_item(std::string id, std::string text) {
    return MenuItem{std::move(id), std::move(text), true};
}
inline MenuSeparator create_menu_separator() {
    return {};
}
inline Submenu create_submenu(std::string title, std::vector<MenuEntry> entries) {
    return Submenu{std::move(title), std::move(entries)};
}
inline Menu create_menu(std::vector<Submenu> submenus) {
    return Menu{std::move(submenus)};
}

}  // namespace fw
