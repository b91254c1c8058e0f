// The framework's built-in manifests: their shape, and that none of their commands can be called.
#include "config/builtin_manifests.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <fstream>
#include <set>
#include <sstream>
#include <string>
#include <utility>
#include <vector>

#include "app_fixture.h"
#include "config/context.h"
#include "config/permissions.h"
#include "framework/local_origins.h"

namespace {

using Strings = std::vector<std::string>;

// Builds the table the framework is handed: the app ACL manifest under config::APP_ACL_MANIFEST,
// then whatever add_builtin_manifests adds. Each call returns a fresh table, so no test sees
// another's changes, and iterating it gives the order that ElevenEntriesInByteWiseOrder checks.
fw::ManifestTable catalogue() {
    fw::ManifestTable table;
    table.emplace(config::APP_ACL_MANIFEST, config::app_acl_manifest());
    config::add_builtin_manifests(table);
    return table;
}

// Linear search of builtin_manifests by name, returning a reference into that list. The ACL
// manifest is not in the list, so asking for it throws, as does any unknown name.
const config::BuiltinManifest& manifest(std::string_view name) {
    for (const config::BuiltinManifest& m : config::builtin_manifests()) {
        if (m.name == name)
            return m;
    }
    throw std::invalid_argument("no built-in manifest " + std::string(name));
}

// Copies the views into owned strings so they compare with EXPECT_EQ against Strings from the
// fixture or the permission table.
Strings strings(std::span<const std::string_view> names) {
    return Strings(names.begin(), names.end());
}

// substr clamps to the text's length, so a prefix longer than the text compares unequal instead of
// reading past the end; an empty prefix always matches.
bool starts_with(std::string_view text, std::string_view prefix) {
    return text.substr(0, prefix.size()) == prefix;
}

// Every command of every built-in manifest, with repeats across manifests.
Strings catalogued_commands() {
    Strings all;
    for (const config::BuiltinManifest& m : config::builtin_manifests()) {
        // Repeats are kept: "new" is a command of core:image, core:menu and core:tray, so it
        // appears three times and the loops below check it once per manifest.
        all.insert(all.end(), m.commands.begin(), m.commands.end());
    }
    return all;
}

// One manifest as the hand-written fixture gives it.
struct WrittenManifest {
    std::string name;
    // Several "commands" lines for one manifest append here in file order.
    Strings commands;
    // Only a "no-default" line clears this, so a manifest with no "default" line still expects an
    // empty default set to exist.
    bool has_default = true;
    Strings default_members;
    std::vector<std::pair<std::string, Strings>> permissions;  // own manifest only
};

// Reads the fixture line by line: the first word is the key, "manifest NAME" opens a new entry,
// and every later line fills the most recently opened one. Entries keep file order, which the
// first test compares with the table's order.
std::vector<WrittenManifest> written_catalogue() {
    std::ifstream file(TEST_DATA_DIR "/manifests.txt");
    if (!file)
        throw std::runtime_error("cannot read the manifest fixture");
    std::vector<WrittenManifest> all;
    std::string line;
    while (std::getline(file, line)) {
        std::istringstream words(line);
        std::string key;
        // `words >> key` fails on blank or all-space lines, so key[0] is only read when key is
        // non-empty; a first word starting with '#' marks a comment line.
        if (!(words >> key) || key[0] == '#')
            continue;
        if (key == "manifest") {
            all.emplace_back();
            words >> all.back().name;
            continue;
        }
        // A data line with no open manifest would otherwise call back() on an empty vector.
        if (all.empty())
            throw std::runtime_error("fixture line before any manifest: " + line);
        WrittenManifest& m = all.back();
        Strings items;
        for (std::string item; words >> item;) {
            items.push_back(item);
        }
        if (key == "commands") {
            m.commands.insert(m.commands.end(), items.begin(), items.end());
        } else if (key == "default") {
            m.default_members.insert(m.default_members.end(), items.begin(), items.end());
        } else if (key == "no-default") {
            m.has_default = false;
        } else if (key == "permission" && !items.empty()) {
            m.permissions.emplace_back(items.front(), Strings(items.begin() + 1, items.end()));
        } else {
            // Any unrecognised key throws, so a typo in the fixture fails the test rather than
            // being skipped silently.
            throw std::runtime_error("unknown fixture line: " + line);
        }
    }
    return all;
}

// Every name, command and default-set member of the catalogue, in order, against the fixture:
// a misspelt command or two swapped members is a wrong catalogue even when every count holds.
TEST(BuiltinManifests, MatchTheWrittenOutCatalogue) {
    const std::vector<WrittenManifest> written = written_catalogue();
    const fw::ManifestTable table = catalogue();
    Strings written_names, names;
    for (const WrittenManifest& w : written) {
        written_names.push_back(w.name);
    }
    for (const auto& [name, set] : table) {
        names.push_back(name);
    }
    // Names are compared in order, so the fixture must list its manifests in the table's iteration
    // order.
    ASSERT_EQ(names, written_names);

    for (const WrittenManifest& w : written) {
        const fw::PermissionSet& set = table.at(w.name);
        // ASSERT, not EXPECT, because the next lines dereference default_set only when its
        // presence already matched.
        ASSERT_EQ(set.default_set.has_value(), w.has_default) << w.name;
        if (set.default_set) {
            EXPECT_EQ(set.default_set->permissions, w.default_members) << w.name;
        }

        // The ACL manifest has no entry in builtin_manifests, so manifest() would throw for it;
        // its permissions are checked directly against the fixture's "permission" lines, and
        // continue skips the per-command checks.
        if (w.name == config::APP_ACL_MANIFEST) {
            std::vector<std::pair<std::string, Strings>> permissions;
            for (const auto& [id, p] : set.permissions) {
                permissions.emplace_back(id, p.allowed_commands);
                EXPECT_TRUE(p.denied_commands.empty()) << id;
            }
            EXPECT_EQ(permissions, w.permissions);
            continue;
        }
        const config::BuiltinManifest& m = manifest(w.name);
        EXPECT_EQ(strings(m.commands), w.commands) << w.name;
        EXPECT_EQ(strings(m.default_set), w.default_members) << w.name;
        // What the framework receives names the same commands, whatever the table says.
        Strings allowed;
        for (const auto& [id, p] : set.permissions) {
            allowed.insert(allowed.end(), p.allowed_commands.begin(), p.allowed_commands.end());
        }
        // The permission table is ordered by id, not by command, and a hyphenated id can sort
        // differently from its underscored command, so the gathered commands are sorted before the
        // comparison. Deny permissions contribute nothing here.
        std::sort(allowed.begin(), allowed.end());
        EXPECT_EQ(allowed, w.commands) << w.name;
    }
}

TEST(BuiltinManifests, ElevenEntriesInByteWiseOrder) {
    Strings names;
    for (const auto& [name, set] : catalogue()) {
        names.push_back(name);
    }
    EXPECT_EQ(names,
              (Strings{"__app-acl__", "core", "core:app", "core:event", "core:image", "core:menu",
                       "core:path", "core:resources", "core:tray", "core:webview", "core:window"}));
    // The tables themselves keep that order, so nothing depends on the map sorting them.
    Strings table_order;
    for (const config::BuiltinManifest& m : config::builtin_manifests()) {
        table_order.emplace_back(m.name);
    }
    // The first name is the ACL manifest, which sorts before "core" because '_' comes before 'c'
    // byte-wise and which builtin_manifests does not hold, so it is dropped before comparing.
    EXPECT_EQ(table_order, Strings(names.begin() + 1, names.end()));
}

TEST(BuiltinManifests, CountsOfCommandsPermissionsAndDefaultSets) {
    const struct {
        const char* name;
        size_t commands;
        size_t default_members;
    } expected[] = {
        {"core", 0, 9},           {"core:app", 16, 8},   {"core:event", 4, 4},
        {"core:image", 5, 5},     {"core:menu", 22, 22}, {"core:path", 8, 8},
        {"core:resources", 1, 1}, {"core:tray", 12, 12}, {"core:webview", 18, 4},
        {"core:window", 79, 28},
    };
    const fw::ManifestTable table = catalogue();
    size_t commands_without_window = 0, permissions_without_window = 0;
    for (const auto& e : expected) {
        const fw::PermissionSet& set = table.at(e.name);
        EXPECT_EQ(manifest(e.name).commands.size(), e.commands) << e.name;
        // Each command gets one allow and one deny permission, so core:window's 79 commands give
        // 158 entries.
        EXPECT_EQ(set.permissions.size(), 2 * e.commands) << e.name;
        ASSERT_TRUE(set.default_set) << e.name;
        EXPECT_EQ(set.default_set->permissions.size(), e.default_members) << e.name;
        if (std::string_view(e.name) != "core:window") {
            commands_without_window += e.commands;
            permissions_without_window += set.permissions.size();
        }
    }
    // 0+16+4+5+22+8+1+12+18 over the nine other manifests gives 86; twice that is the 172
    // permissions. "core" has no commands but nine default members.
    EXPECT_EQ(commands_without_window, 86u);
    EXPECT_EQ(permissions_without_window, 172u);
    EXPECT_EQ(table.at("core:window").permissions.size(), 158u);
}

TEST(BuiltinManifests, CommandsAreSortedAndEachHasExactlyItsTwoPermissions) {
    const fw::ManifestTable table = catalogue();
    for (const config::BuiltinManifest& m : config::builtin_manifests()) {
        const Strings commands = strings(m.commands);
        // greater_equal finds the first neighbouring pair with a >= b, so finding none means
        // strictly increasing: a repeated command fails as well as a misplaced one.
        EXPECT_TRUE(std::adjacent_find(commands.begin(), commands.end(), std::greater_equal<>()) ==
                    commands.end())
            << m.name << ": commands not strictly in byte-wise order";
        const fw::PermissionSet& set = table.at(std::string(m.name));
        EXPECT_TRUE(set.named_sets.empty()) << m.name;
        EXPECT_FALSE(set.global_scope_schema) << m.name;
        Strings expected_keys;
        for (const std::string& command : commands) {
            // at() throws when a command's allow or deny id is missing, which fails the test.
            const fw::Permission& allow = set.permissions.at(config::allow_permission_id(command));
            EXPECT_EQ(allow.allowed_commands, Strings{command});
            EXPECT_TRUE(allow.denied_commands.empty());
            const fw::Permission& deny = set.permissions.at(config::deny_permission_id(command));
            EXPECT_EQ(deny.denied_commands, Strings{command});
            EXPECT_TRUE(deny.allowed_commands.empty());
            expected_keys.push_back(allow.identifier);
            expected_keys.push_back(deny.identifier);
        }
        // Sorted to match the iteration order of set.permissions, so any extra or missing key
        // shows up in the comparison below.
        std::sort(expected_keys.begin(), expected_keys.end());
        Strings keys;
        for (const auto& [id, p] : set.permissions) {
            keys.push_back(id);
            EXPECT_EQ(p.identifier, id);
            // Every optional field of a generated permission stays unset.
            EXPECT_FALSE(p.description || p.allowed_scope || p.denied_scope || p.platforms ||
                         p.version)
                << m.name << " " << id;
        }
        EXPECT_EQ(keys, expected_keys) << m.name;
    }
}

TEST(BuiltinManifests, PermissionNamesFollowTheCommandNames) {
    const struct {
        const char* command;
        const char* allow;
        const char* deny;
    } cases[] = {
        {"set_title", "allow-set-title", "deny-set-title"},
        {"internal_toggle_maximize", "allow-internal-toggle-maximize",
         "deny-internal-toggle-maximize"},
        {"set_visible_on_all_workspaces", "allow-set-visible-on-all-workspaces",
         "deny-set-visible-on-all-workspaces"},
        {"close", "allow-close", "deny-close"},
        {"marindel_version", "allow-marindel-version", "deny-marindel-version"},
    };
    for (const auto& c : cases) {
        // Each id is "allow-" or "deny-" plus the command with underscores turned into hyphens,
        // e.g. internal_toggle_maximize gives allow-internal-toggle-maximize.
        EXPECT_EQ(config::allow_permission_id(c.command), c.allow);
        EXPECT_EQ(config::deny_permission_id(c.command), c.deny);
    }
}

TEST(BuiltinManifests, DefaultSetsNameAllowPermissionsOfTheirOwnManifest) {
    const fw::ManifestTable table = catalogue();
    for (const config::BuiltinManifest& m : config::builtin_manifests()) {
        const fw::PermissionSet& set = table.at(std::string(m.name));
        ASSERT_TRUE(set.default_set);
        // The description is present but empty, which this comparison tells apart from an absent
        // one.
        EXPECT_EQ(set.default_set->description, std::optional<std::string>(""));
        const Strings& members = set.default_set->permissions;
        EXPECT_EQ(members, strings(m.default_set)) << m.name << ": stored order";
        EXPECT_EQ(std::set<std::string>(members.begin(), members.end()).size(), members.size())
            << m.name << ": a member twice";
        // The members of core's default set name other manifests' default sets, not allow
        // permissions, so the prefix and lookup checks below skip it.
        if (m.name == "core")
            continue;
        for (const std::string& member : members) {
            EXPECT_TRUE(starts_with(member, "allow-")) << m.name << " " << member;
            // A count of one means each member names a permission of this same manifest.
            EXPECT_EQ(set.permissions.count(member), 1u) << m.name << " " << member;
        }
    }
}

TEST(BuiltinManifests, CoreHoldsOnlyTheOtherDefaultSets) {
    const fw::ManifestTable table = catalogue();
    const fw::PermissionSet& core = table.at("core");
    EXPECT_TRUE(core.permissions.empty());
    ASSERT_TRUE(core.default_set);
    EXPECT_EQ(core.default_set->permissions,
              (Strings{"core:path:default", "core:event:default", "core:window:default",
                       "core:webview:default", "core:app:default", "core:image:default",
                       "core:resources:default", "core:menu:default", "core:tray:default"}));
    for (const std::string& member : core.default_set->permissions) {
        // Cuts the ":default" suffix, e.g. "core:path:default" becomes "core:path". The list was
        // compared in full just above, so every member has that suffix.
        const std::string owner = member.substr(0, member.size() - std::string(":default").size());
        ASSERT_EQ(table.count(owner), 1u) << member;
        EXPECT_TRUE(table.at(owner).default_set) << member;
    }
}

TEST(BuiltinManifests, DefaultSetsLeaveOutWhatChangesTheApplication) {
    // For each of the manifest's commands, checks whether its allow id appears in the default set,
    // and returns the commands whose id does not, in command order.
    const auto outside_default = [](std::string_view name) {
        const config::BuiltinManifest& m = manifest(name);
        Strings out;
        for (std::string_view command : m.commands) {
            const std::string id = config::allow_permission_id(command);
            if (std::find(m.default_set.begin(), m.default_set.end(), id) == m.default_set.end())
                out.emplace_back(command);
        }
        return out;
    };
    EXPECT_EQ(outside_default("core:app"),
              (Strings{"app_hide", "app_show", "default_window_icon", "exit",
                       "fetch_data_store_identifiers", "remove_data_store", "set_app_theme",
                       "set_dock_visibility"}));
    // The webview default set holds four allow ids of its own commands, so 18 - 4 = 14 commands
    // fall outside it.
    EXPECT_EQ(manifest("core:webview").commands.size() - 4, outside_default("core:webview").size());
    for (const char* whole :
         {"core:event", "core:image", "core:menu", "core:path", "core:resources", "core:tray"}) {
        EXPECT_TRUE(outside_default(whole).empty()) << whole;
    }

    const Strings window = outside_default("core:window");
    // 79 commands minus 28 default members leaves 51; with 37 starting "set_" and the 12 listed
    // here, two start with "start_".
    EXPECT_EQ(window.size(), 51u);
    Strings not_set_or_start;
    for (const std::string& command : window) {
        if (!starts_with(command, "set_") && !starts_with(command, "start_"))
            not_set_or_start.push_back(command);
    }
    EXPECT_EQ(not_set_or_start, (Strings{"center", "close", "create", "destroy", "hide", "maximize",
                                         "minimize", "request_user_attention", "show",
                                         "toggle_maximize", "unmaximize", "unminimize"}));
    EXPECT_EQ(std::count_if(window.begin(), window.end(),
                            [](const std::string& c) { return starts_with(c, "set_"); }),
              37);
}

TEST(BuiltinManifests, NamedEntries) {
    const fw::ManifestTable table = catalogue();
    const fw::PermissionSet& window = table.at("core:window");
    // begin and rbegin give the smallest and largest ids in the window manifest's table order.
    EXPECT_EQ(window.permissions.begin()->first, "allow-activity-name");
    EXPECT_EQ(window.permissions.rbegin()->first, "deny-unminimize");
    EXPECT_EQ(window.permissions.count("default"), 0u);
    // Neither "default" nor a longer variant of a real id is stored as a permission.
    EXPECT_EQ(window.permissions.count("allow-set-title-bar"), 0u);
    EXPECT_EQ(window.default_set->permissions.front(), "allow-get-all-windows");
    EXPECT_EQ(window.default_set->permissions.back(), "allow-internal-toggle-maximize");
    // Like names stay apart.
    for (const char* a :
         {"allow-set-fullscreen", "allow-set-fullscreen-on-monitor", "allow-toggle-maximize",
          "allow-internal-toggle-maximize", "allow-title", "allow-set-title", "allow-theme",
          "allow-set-theme", "allow-set-size", "allow-set-size-constraints"}) {
        // Names that differ only by a prefix or suffix each keep exactly one command, so no lookup
        // or build step merged them.
        EXPECT_EQ(window.permissions.at(a).allowed_commands.size(), 1u) << a;
    }
    EXPECT_EQ(window.permissions.at("allow-set-fullscreen").allowed_commands,
              Strings{"set_fullscreen"});

    EXPECT_EQ(table.at("core:app").permissions.at("allow-marindel-version").allowed_commands,
              Strings{"marindel_version"});
    EXPECT_EQ(table.at("core:app").default_set->permissions[2], "allow-marindel-version");

    Strings resources;
    for (const auto& [id, p] : table.at("core:resources").permissions) {
        resources.push_back(id);
    }
    EXPECT_EQ(resources, (Strings{"allow-close", "deny-close"}));

    // One identifier, several manifests: separate entries, each for its own group.
    for (const char* name : {"core:image", "core:menu", "core:tray"}) {
        // The same id in three manifests is three independent entries, each granting only its own
        // group's "new".
        EXPECT_EQ(table.at(name).permissions.at("allow-new").allowed_commands, Strings{"new"});
    }
    EXPECT_EQ(table.at("core:tray").permissions.count("allow-set-title"), 1u);
    EXPECT_EQ(table.at("core:menu").permissions.count("allow-set-enabled"), 1u);
    EXPECT_EQ(table.at("core:webview").default_set->permissions,
              (Strings{"allow-get-all-webviews", "allow-webview-position", "allow-webview-size",
                       "allow-internal-toggle-devtools"}));
}

TEST(BuiltinManifests, TheConfigurationCarriesTheWholeCatalogue) {
    // Built with an empty asset table: the context must carry every catalogue manifest, the full
    // window table, and the same 11 allowed commands that resolve_allow_list gives below.
    const fw::AppContext context = config::build_context(fw::AssetTable{});
    Strings names;
    for (const auto& [name, set] : context.manifests) {
        names.push_back(name);
    }
    Strings expected;
    for (const auto& [name, set] : catalogue()) {
        expected.push_back(name);
    }
    EXPECT_EQ(names, expected);
    EXPECT_EQ(context.manifests.at("core:window").permissions.size(), 158u);
    EXPECT_EQ(context.allow_list.allowed_commands.size(), 11u);
}

TEST(BuiltinManifests, NothingOfTheCatalogueReachesTheAllowList) {
    // Resolving the catalogue by itself grants exactly these 11 commands, denies none, and grants
    // no command that any built-in manifest declares.
    const fw::CommandAllowList list = config::resolve_allow_list(catalogue());
    Strings granted;
    for (const auto& [command, grants] : list.allowed_commands) {
        granted.push_back(command);
    }
    EXPECT_EQ(granted,
              (Strings{"about_info", "close_about", "connect", "dismiss_update", "downloads_ready",
                       "hide_downloads", "launcher_language", "open_about_link",
                       "open_update_downloads", "reveal_download", "update_info"}));
    EXPECT_TRUE(list.denied_commands.empty());
    for (const std::string& command : catalogued_commands()) {
        EXPECT_EQ(list.allowed_commands.count(command), 0u) << command;
    }
}

TEST(BuiltinManifests, PageCallsOfCataloguedCommandsAreRefusedLikeAnyOther) {
    // Every catalogued entry, repeats included (86 + 79 = 165), is called from five windows at two
    // origins, 1650 calls in all. ASSERT on answered makes sure a reply exists before ok and value
    // are read.
    testing_support::StartedApp started;
    const std::string origins[] = {testing_support::LOCAL_ORIGIN, testing_support::SERVICE};
    for (const char* window : {"launcher", "main", "about", "update", "downloads"}) {
        for (const std::string& origin : origins) {
            for (const std::string& command : catalogued_commands()) {
                const auto answer = started.call(window, command, "{}", origin);
                ASSERT_TRUE(answer.answered) << command;
                EXPECT_FALSE(answer.ok) << command << " from " << window;
                // The refusal text must match exactly, so a catalogued command cannot fail with
                // some other error and still pass.
                EXPECT_EQ(answer.value, "Command " + command + " not allowed by ACL")
                    << command << " from " << window << " at " << origin;
            }
        }
    }
}

}  // namespace
