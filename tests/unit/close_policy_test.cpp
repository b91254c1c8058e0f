/*
 * Checks how a close request on each window label is decided, using a started app whose mock
 * runtime records window operations and an exit code. Each parameterized case optionally builds
 * main, builds the target window unless the app already holds it, shows it, drains pending work,
 * then sends a close request. It then compares whether the window survives, which exit code the
 * program ends with, and whether the window was hidden. Two further tests check that events other
 * than close leave the launcher and exit code untouched, and that a failed hide keeps the launcher
 * visible with the program still running.
 */
#include "program/close_policy.h"

#include <gtest/gtest.h>

#include "app_fixture.h"
#include "config/window_labels.h"

namespace labels = config::labels;

namespace {

using testing_support::StartedApp;

// The tests only need a window to exist under a given label, so every extra window loads the same
// local index page.
fw::WebviewWindowBuilder plain_window(const fw::AppHandle& app, const std::string& label) {
    return fw::new_webview_window_builder(app, label, fw::WindowUrl::local("index.html"));
}

// One row of the close table: the window asked to close, whether main is built first, and the
// three expected outcomes.
struct CloseCase {
    std::string label;
    bool main_exists;
    bool survives;                 // the window is still there afterwards
    std::optional<int> exit_code;  // the program ends with this code
    // Checked only when true; false makes no claim about visibility.
    bool hidden;
};

class ClosePolicy : public testing::TestWithParam<CloseCase> {};

TEST_P(ClosePolicy, DecidesByLabel) {
    const CloseCase& c = GetParam();
    StartedApp started;
    fw::AppHandle app = started.app.handle;
    if (c.main_exists) {
        ASSERT_TRUE(fw::build_webview_window(plain_window(app, labels::MAIN)));
    }
    // The launcher exists from startup, and main was built just above when main_exists, so only
    // other labels need building here.
    if (c.label != labels::LAUNCHER && c.label != labels::MAIN) {
        ASSERT_TRUE(fw::build_webview_window(plain_window(app, c.label)));
    }
    ASSERT_TRUE(fw::show_window(*fw::get_webview_window(app, c.label)));
    // Draining first lets the builds and the show settle, so only the close request's own effects
    // are measured.
    started.mock.drain();

    // Returns true when the window is still present afterwards, which is what the survives field
    // expects.
    bool survives = started.mock.close_request(c.label);

    EXPECT_EQ(survives, c.survives);
    EXPECT_EQ(started.mock.exit_code(), c.exit_code);
    if (c.hidden) {
        EXPECT_FALSE(started.mock.window(c.label)->visible);
    }
}

// The launcher survives by hiding only while main exists, and without main closing it ends the
// program with 0. Labels compare exactly, so "Main" is treated like an unknown label and ends the
// program.
INSTANTIATE_TEST_SUITE_P(
    Labels, ClosePolicy,
    testing::Values(CloseCase{labels::ABOUT, true, false, std::nullopt, false},
                    CloseCase{labels::UPDATE, true, false, std::nullopt, false},
                    CloseCase{labels::DOWNLOADS, true, true, std::nullopt, true},
                    CloseCase{labels::LAUNCHER, true, true, std::nullopt, true},
                    CloseCase{labels::LAUNCHER, false, false, 0, false},
                    CloseCase{labels::MAIN, true, false, 0, false},
                    CloseCase{"Main", true, false, 0, false},
                    CloseCase{"somewhere", false, false, 0, false}),
    [](const testing::TestParamInfo<CloseCase>& info) {
        // The launcher appears twice in the table, and only this suffix tells the two test names
        // apart.
        return info.param.label + (info.param.main_exists ? "_with_main" : "_without_main");
    });

TEST(ClosePolicyEvents, OtherEventsChangeNothing) {
    StartedApp started;
    for (auto kind : {fw::WindowEventKind::Moved, fw::WindowEventKind::Resized,
                      fw::WindowEventKind::Focused, fw::WindowEventKind::ThemeChanged}) {
        started.mock.window_event(labels::LAUNCHER, kind);
    }
    EXPECT_FALSE(started.mock.exit_code());
    EXPECT_TRUE(started.mock.window(labels::LAUNCHER));
    // The log holds only the startup steps, so none of the four events caused a window operation.
    EXPECT_EQ(started.mock.operations(), (std::vector<std::string>{"build_app", "build launcher"}));
}

TEST(ClosePolicyEvents, HideFailureLeavesLauncherVisibleAndProgramRunning) {
    StartedApp started;
    fw::AppHandle app = started.app.handle;
    ASSERT_TRUE(fw::build_webview_window(plain_window(app, labels::MAIN)));
    ASSERT_TRUE(fw::show_window(*fw::get_webview_window(app, labels::LAUNCHER)));
    // Only the next hide of the launcher fails. The close request still reports survival because
    // the window was never destroyed.
    started.mock.fail_next("hide", labels::LAUNCHER, "cannot hide");
    EXPECT_TRUE(started.mock.close_request(labels::LAUNCHER));
    EXPECT_TRUE(started.mock.window(labels::LAUNCHER)->visible);
    EXPECT_FALSE(started.mock.exit_code());
}

}  // namespace
