// The built-in manifests as constant tables; the permissions follow from the command names.
// Built on the configuration thread.
#include "config/builtin_manifests.h"

namespace config {

namespace {

using Names = std::string_view[];

// The default sets of the other nine, by qualified name; the window group's comes third.
constexpr Names CORE_DEFAULT = {
    "core:path:default",      "core:event:default", "core:window:default",
    "core:webview:default",   "core:app:default",   "core:image:default",
    "core:resources:default", "core:menu:default",  "core:tray:default",
};

// `marindel_version` reports the framework's own version; it carries the framework's name, as
// its URI scheme does.
constexpr Names APP_COMMANDS = {
    "app_hide",
    "app_show",
    "bundle_type",
    "default_window_icon",
    "exit",
    "fetch_data_store_identifiers",
    "identifier",
    "marindel_version",
    "name",
    "register_listener",
    "remove_data_store",
    "remove_listener",
    "set_app_theme",
    "set_dock_visibility",
    "supports_multiple_windows",
    "version",
};
// Eight of the sixteen app commands. Each member is an allow permission that
// builtin_permission_set derives from a command above; for example "marindel_version" gives
// "allow-marindel-version". Hiding, showing, exit, the themes, the data stores, dock visibility
// and the default icon stay outside the default set.
constexpr Names APP_DEFAULT = {
    "allow-version",          "allow-name",
    "allow-marindel-version", "allow-identifier",
    "allow-bundle-type",      "allow-register-listener",
    "allow-remove-listener",  "allow-supports-multiple-windows",
};

// Each command here becomes an allow and a deny permission in builtin_permission_set; the list
// stays in byte-wise order.
constexpr Names EVENT_COMMANDS = {"emit", "emit_to", "listen", "unlisten"};
// All four event commands are in the default set.
constexpr Names EVENT_DEFAULT = {"allow-listen", "allow-unlisten", "allow-emit", "allow-emit-to"};

// Kept in byte-wise order, like every command list.
constexpr Names IMAGE_COMMANDS = {"from_bytes", "from_path", "new", "rgba", "size"};
// All five image commands are in the default set.
constexpr Names IMAGE_DEFAULT = {"allow-new", "allow-from-bytes", "allow-from-path", "allow-rgba",
                                 "allow-size"};

// Twenty-two commands, two of them for the macOS application object ("nsapp").
constexpr Names MENU_COMMANDS = {
    "append",
    "create_default",
    "get",
    "insert",
    "is_checked",
    "is_enabled",
    "items",
    "new",
    "popup",
    "prepend",
    "remove",
    "remove_at",
    "set_accelerator",
    "set_as_app_menu",
    "set_as_help_menu_for_nsapp",
    "set_as_window_menu",
    "set_as_windows_menu_for_nsapp",
    "set_checked",
    "set_enabled",
    "set_icon",
    "set_text",
    "text",
};
// Names all twenty-two menu commands, in stored order rather than byte-wise.
constexpr Names MENU_DEFAULT = {
    "allow-new",
    "allow-append",
    "allow-prepend",
    "allow-insert",
    "allow-remove",
    "allow-remove-at",
    "allow-items",
    "allow-get",
    "allow-popup",
    "allow-create-default",
    "allow-set-as-app-menu",
    "allow-set-as-window-menu",
    "allow-text",
    "allow-set-text",
    "allow-is-enabled",
    "allow-set-enabled",
    "allow-set-accelerator",
    "allow-set-as-windows-menu-for-nsapp",
    "allow-set-as-help-menu-for-nsapp",
    "allow-is-checked",
    "allow-set-checked",
    "allow-set-icon",
};

// Kept in byte-wise order, like every command list.
constexpr Names PATH_COMMANDS = {"basename", "dirname",   "extname", "is_absolute",
                                 "join",     "normalize", "resolve", "resolve_directory"};
// All eight path commands are in the default set.
constexpr Names PATH_DEFAULT = {
    "allow-resolve-directory", "allow-resolve", "allow-normalize", "allow-join",
    "allow-dirname",           "allow-extname", "allow-basename",  "allow-is-absolute"};

// One command, so this manifest yields two permissions: "allow-close" and "deny-close".
constexpr Names RESOURCES_COMMANDS = {"close"};
// The resources default set grants its one command.
constexpr Names RESOURCES_DEFAULT = {"allow-close"};

// Kept in byte-wise order, like every command list.
constexpr Names TRAY_COMMANDS = {
    "get_by_id",
    "new",
    "remove_by_id",
    "set_icon",
    "set_icon_as_template",
    "set_icon_with_as_template",
    "set_menu",
    "set_show_menu_on_left_click",
    "set_temp_dir_path",
    "set_title",
    "set_tooltip",
    "set_visible",
};
// All twelve tray commands are in the default set.
constexpr Names TRAY_DEFAULT = {
    "allow-new",
    "allow-get-by-id",
    "allow-remove-by-id",
    "allow-set-icon",
    "allow-set-menu",
    "allow-set-tooltip",
    "allow-set-title",
    "allow-set-visible",
    "allow-set-temp-dir-path",
    "allow-set-icon-as-template",
    "allow-set-icon-with-as-template",
    "allow-set-show-menu-on-left-click",
};

// Eighteen webview commands; creating, closing, reparenting and printing stay outside the default
// set below.
constexpr Names WEBVIEW_COMMANDS = {
    "clear_all_browsing_data",
    "create_webview",
    "create_webview_window",
    "get_all_webviews",
    "internal_toggle_devtools",
    "print",
    "reparent",
    "set_webview_auto_resize",
    "set_webview_background_color",
    "set_webview_focus",
    "set_webview_position",
    "set_webview_size",
    "set_webview_zoom",
    "webview_close",
    "webview_hide",
    "webview_position",
    "webview_show",
    "webview_size",
};
// Four of the eighteen webview commands: listing the webviews, their position and size, and
// toggling the developer tools.
constexpr Names WEBVIEW_DEFAULT = {"allow-get-all-webviews", "allow-webview-position",
                                   "allow-webview-size", "allow-internal-toggle-devtools"};

// Each command yields an allow and a deny permission, so this list alone puts twice its length in
// the window manifest.
constexpr Names WINDOW_COMMANDS = {
    "activity_name",
    "available_monitors",
    "center",
    "close",
    "create",
    "current_monitor",
    "cursor_position",
    "destroy",
    "get_all_windows",
    "hide",
    "inner_position",
    "inner_size",
    "internal_toggle_maximize",
    "is_always_on_top",
    "is_closable",
    "is_decorated",
    "is_enabled",
    "is_focused",
    "is_fullscreen",
    "is_maximizable",
    "is_maximized",
    "is_minimizable",
    "is_minimized",
    "is_resizable",
    "is_visible",
    "maximize",
    "minimize",
    "monitor_from_point",
    "outer_position",
    "outer_size",
    "primary_monitor",
    "request_user_attention",
    "scale_factor",
    "scene_identifier",
    "set_always_on_bottom",
    "set_always_on_top",
    "set_background_color",
    "set_badge_count",
    "set_badge_label",
    "set_closable",
    "set_content_protected",
    "set_cursor_grab",
    "set_cursor_icon",
    "set_cursor_position",
    "set_cursor_visible",
    "set_decorations",
    "set_effects",
    "set_enabled",
    "set_focus",
    "set_focusable",
    "set_fullscreen",
    "set_fullscreen_on_monitor",
    "set_icon",
    "set_ignore_cursor_events",
    "set_max_size",
    "set_maximizable",
    "set_min_size",
    "set_minimizable",
    "set_overlay_icon",
    "set_position",
    "set_progress_bar",
    "set_resizable",
    "set_shadow",
    "set_simple_fullscreen",
    "set_size",
    "set_size_constraints",
    "set_skip_taskbar",
    "set_theme",
    "set_title",
    "set_title_bar_style",
    "set_visible_on_all_workspaces",
    "show",
    "start_dragging",
    "start_resize_dragging",
    "theme",
    "title",
    "toggle_maximize",
    "unmaximize",
    "unminimize",
};
// Read-only questions about windows and monitors; nothing that changes a window.
constexpr Names WINDOW_DEFAULT = {
    "allow-get-all-windows",    "allow-scale-factor",
    "allow-inner-position",     "allow-outer-position",
    "allow-inner-size",         "allow-outer-size",
    "allow-is-fullscreen",      "allow-is-minimized",
    "allow-is-maximized",       "allow-is-focused",
    "allow-is-decorated",       "allow-is-resizable",
    "allow-is-maximizable",     "allow-is-minimizable",
    "allow-is-closable",        "allow-is-visible",
    "allow-is-enabled",         "allow-title",
    "allow-current-monitor",    "allow-primary-monitor",
    "allow-monitor-from-point", "allow-available-monitors",
    "allow-cursor-position",    "allow-theme",
    "allow-is-always-on-top",   "allow-activity-name",
    "allow-scene-identifier",   "allow-internal-toggle-maximize",
};

// Rows in byte-wise order of their names, as the header promises; a new row must keep that order.
// "core" lists no commands, so its set holds no permissions, only a default set that names the
// other nine groups' default sets.
constexpr BuiltinManifest MANIFESTS[] = {
    {"core", {}, CORE_DEFAULT},
    {"core:app", APP_COMMANDS, APP_DEFAULT},
    {"core:event", EVENT_COMMANDS, EVENT_DEFAULT},
    {"core:image", IMAGE_COMMANDS, IMAGE_DEFAULT},
    {"core:menu", MENU_COMMANDS, MENU_DEFAULT},
    {"core:path", PATH_COMMANDS, PATH_DEFAULT},
    {"core:resources", RESOURCES_COMMANDS, RESOURCES_DEFAULT},
    {"core:tray", TRAY_COMMANDS, TRAY_DEFAULT},
    {"core:webview", WEBVIEW_COMMANDS, WEBVIEW_DEFAULT},
    {"core:window", WINDOW_COMMANDS, WINDOW_DEFAULT},
};

// Only underscores change and letters keep their case: "set_as_help_menu_for_nsapp" becomes
// "set-as-help-menu-for-nsapp".
std::string kebab(std::string_view command) {
    // Works on a copy, so the caller's view is left as it is.
    std::string out(command);
    for (char& c : out) {
        if (c == '_')
            c = '-';
    }
    return out;
}

// Sets only the identifier. The caller adds the one command to either the allowed or the denied
// list.
fw::Permission single_command_permission(std::string identifier) {
    fw::Permission p;
    p.identifier = std::move(identifier);
    return p;
}

}  // namespace

// The array has static storage, so this span and the string views in it stay valid for the whole
// run.
std::span<const BuiltinManifest> builtin_manifests() {
    return MANIFESTS;
}

// allow_permission_id("emit_to") gives "allow-emit-to", the form the default sets above use.
std::string allow_permission_id(std::string_view command) {
    return "allow-" + kebab(command);
}

// deny_permission_id("set_icon") gives "deny-set-icon".
std::string deny_permission_id(std::string_view command) {
    return "deny-" + kebab(command);
}

// Each command gives two entries keyed by identifier. For "core:resources" these are
// "allow-close", which lists close as allowed, and "deny-close", which lists it as denied. The
// default set is {"allow-close"}.
fw::PermissionSet builtin_permission_set(const BuiltinManifest& manifest) {
    fw::PermissionSet set;
    for (std::string_view command : manifest.commands) {
        fw::Permission allow = single_command_permission(allow_permission_id(command));
        allow.allowed_commands.emplace_back(command);
        fw::Permission deny = single_command_permission(deny_permission_id(command));
        deny.denied_commands.emplace_back(command);
        // The identifier is read as the key before the permission is moved into the entry.
        set.permissions.emplace(allow.identifier, std::move(allow));
        set.permissions.emplace(deny.identifier, std::move(deny));
    }
    fw::DefaultSet defaults;
    defaults.description = "";
    // The default names are copied as written, in stored order; nothing here checks that each one
    // names a permission in this set.
    defaults.permissions.assign(manifest.default_set.begin(), manifest.default_set.end());
    set.default_set = std::move(defaults);
    return set;
}

// Each manifest is keyed by its name. The names all begin with "core", so none matches
// "__app-acl__", which build_context enters before calling this.
void add_builtin_manifests(fw::ManifestTable& manifests) {
    for (const BuiltinManifest& manifest : builtin_manifests()) {
        manifests.emplace(manifest.name, builtin_permission_set(manifest));
    }
}

}  // namespace config
