// Every command only from the local page of its own window; nothing from anywhere else.
#include <gtest/gtest.h>

#include "app_fixture.h"
#include "config/context.h"
#include "config/permissions.h"
#include "config/window_labels.h"
#include "framework/acl.h"

namespace labels = config::labels;

namespace {

// Pairs a command with the one window whose page may call it.
struct Grant {
    const char* command;
    const char* window;
};

// The eleven grants of the manifest; the allow list must hold exactly this many commands.
const Grant GRANTS[] = {
    {"about_info", labels::ABOUT},
    {"close_about", labels::ABOUT},
    {"connect", labels::LAUNCHER},
    {"dismiss_update", labels::UPDATE},
    {"downloads_ready", labels::DOWNLOADS},
    {"hide_downloads", labels::DOWNLOADS},
    {"launcher_language", labels::LAUNCHER},
    {"open_about_link", labels::ABOUT},
    {"open_update_downloads", labels::UPDATE},
    {"reveal_download", labels::DOWNLOADS},
    {"update_info", labels::UPDATE},
};
// Every label of the program, plus one it does not know, so that each command is tried from every
// window.
const char* WINDOWS[] = {labels::LAUNCHER, labels::MAIN,      labels::ABOUT,
                         labels::UPDATE,   labels::DOWNLOADS, "elsewhere"};

// Builds the list the way the program does, from its single ACL manifest.
fw::CommandAllowList allow_list() {
    fw::ManifestTable manifests;
    manifests.emplace(config::APP_ACL_MANIFEST, config::app_acl_manifest());
    return config::resolve_allow_list(manifests);
}

bool allowed(const fw::CommandAllowList& list, std::string_view command, std::string_view window,
             std::string_view origin) {
    // The label fills both label fields of the call site, and the last field is left empty.
    return fw::is_call_allowed(list, fw::CallSite{command, window, window, origin, ""});
}

// A command passes only from its own window and only at one of the local page origins; the
// service, another host, "null", an empty origin, a port and an upper-case scheme are refused even
// in the command's own window.
TEST(AccessCheck, EachCommandOnlyFromItsWindowAndOnlyFromLocalPages) {
    fw::CommandAllowList list = allow_list();
    EXPECT_EQ(list.allowed_commands.size(), 11u);
    EXPECT_TRUE(list.denied_commands.empty());
    for (const Grant& g : GRANTS) {
        for (const char* window : WINDOWS) {
            bool own = std::string_view(window) == g.window;
            for (std::string_view origin : fw::LOCAL_PAGE_ORIGINS) {
                EXPECT_EQ(allowed(list, g.command, window, origin), own)
                    << g.command << " from " << window << " at " << origin;
            }
            for (const char* remote : {TALVERIN_SERVICE_ORIGIN, "https://evil.example", "null", "",
                                       "marindel://localhost:8080", "MARINDEL://localhost"}) {
                EXPECT_FALSE(allowed(list, g.command, window, remote))
                    << g.command << " from " << window << " at " << remote;
            }
        }
    }
}

// Names close to the real ones, differing in case or by a blank, a plugin-style name, an empty
// name and an unknown name have no grant in any window, even at the local origin.
TEST(AccessCheck, NamesOutsideTheElevenHaveNoGrant) {
    fw::CommandAllowList list = allow_list();
    for (const char* name :
         {"Connect", "connect ", " connect", "plugin:window|close", "", "eval"}) {
        for (const char* window : WINDOWS) {
            EXPECT_FALSE(allowed(list, name, window, "marindel://localhost")) << name;
        }
    }
}

// A refused call is answered, not dropped, and the page gets "Command <name> not allowed by ACL"
// whether the origin, the window or the name's case was wrong.
TEST(AccessCheck, RejectionTextsReachThePage) {
    testing_support::StartedApp started;
    auto from_service =
        started.call(labels::MAIN, "launcher_language", "{}", TALVERIN_SERVICE_ORIGIN);
    ASSERT_TRUE(from_service.answered);
    EXPECT_FALSE(from_service.ok);
    EXPECT_EQ(from_service.value, "Command launcher_language not allowed by ACL");

    auto wrong_window = started.call(labels::LAUNCHER, "about_info");
    EXPECT_EQ(wrong_window.value, "Command about_info not allowed by ACL");

    auto wrong_case = started.call(labels::LAUNCHER, "Connect");
    EXPECT_EQ(wrong_case.value, "Command Connect not allowed by ACL");

    // The launcher's page, when shown at the service's origin in the launcher, gets nothing.
    auto remote_in_launcher =
        started.call(labels::LAUNCHER, "launcher_language", "{}", TALVERIN_SERVICE_ORIGIN);
    // Even the launcher's own command is refused here, because the origin is the service's.
    EXPECT_EQ(remote_in_launcher.value, "Command launcher_language not allowed by ACL");
}

}  // namespace
