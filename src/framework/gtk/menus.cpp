// Native menu bars built from the plain menu records.
#include <string>
#include <variant>

#include "gtk_runtime.h"
#include "signal_glue.h"

namespace fw::gtk_backend {

namespace {

// Key under which each item keeps its own heap copy of its id, which on_item_activated reads back
// to tell the runtime which item was chosen.
constexpr const char* ITEM_ID_KEY = "fw-menu-item-id";

void on_item_activated(const SignalTarget& target, GtkMenuItem* item) {
    const auto* id =
        static_cast<const std::string*>(g_object_get_data(G_OBJECT(item), ITEM_ID_KEY));
    // An item that carries no id is ignored rather than reported.
    if (id != nullptr)
        target.runtime->on_menu_event(target.label, *id);
}

// Texts are shown as written: no mnemonic underscores are interpreted.
GtkWidget* build_item(GtkRuntime& runtime, const MenuItem& entry, const std::string& label) {
    GtkWidget* item = gtk_menu_item_new_with_label(entry.text.c_str());
    // A disabled item is still built and shown, only greyed out so it cannot be activated.
    gtk_widget_set_sensitive(item, entry.enabled ? TRUE : FALSE);
    // The item owns the copied id: the destroy callback deletes the string when the item drops its
    // data, so the id lives as long as the widget.
    g_object_set_data_full(G_OBJECT(item), ITEM_ID_KEY, new std::string(entry.id),
                           [](gpointer p) { delete static_cast<std::string*>(p); });
    // The window's label rides along in SignalTarget, so the runtime learns which window's menu
    // was used.
    connect_signal(item, "activate", &on_item_activated, SignalTarget{&runtime, label});
    return item;
}

GtkWidget* build_submenu(GtkRuntime& runtime, const Submenu& submenu, const std::string& label) {
    GtkWidget* top = gtk_menu_item_new_with_label(submenu.title.c_str());
    GtkWidget* menu = gtk_menu_new();
    for (const MenuEntry& entry : submenu.entries) {
        // Any entry that is not a MenuItem becomes a separator line.
        GtkWidget* child = std::holds_alternative<MenuItem>(entry)
                               ? build_item(runtime, std::get<MenuItem>(entry), label)
                               : gtk_separator_menu_item_new();
        gtk_menu_shell_append(GTK_MENU_SHELL(menu), child);
    }
    gtk_menu_item_set_submenu(GTK_MENU_ITEM(top), menu);
    return top;
}

}  // namespace

GtkWidget* build_menu_bar(GtkRuntime& runtime, const Menu& menu, const std::string& label) {
    GtkWidget* bar = gtk_menu_bar_new();
    // Submenus appear in the bar in the order of menu.submenus; an empty list gives an empty bar.
    for (const Submenu& submenu : menu.submenus) {
        gtk_menu_shell_append(GTK_MENU_SHELL(bar), build_submenu(runtime, submenu, label));
    }
    return bar;
}

}  // namespace fw::gtk_backend
