/*
 * Tests the startup update check built on the policy. version_offered decides from the HTTP
 * status, body and over-limit flag whether a page is examined. The prompt's commands answer
 * through StartedApp's mock windows. open_update_prompt builds the prompt only once the main
 * window exists. run_update_check reports failures only on a poisoned state, and
 * start_update_check exits with 101 when its thread cannot start. Every test starts its own
 * StartedApp, so windows and managed state do not carry over between tests.
 */
#include <gtest/gtest.h>

#include <nlohmann/json.hpp>
#include <system_error>
#include <thread>

#include "app_fixture.h"
#include "config/window_labels.h"
#include "fake_browser.h"
#include "framework/tasks.h"
#include "startup_updates/update_check.h"
#include "startup_updates/update_prompt.h"
#include "startup_updates/update_state.h"
#include "startup_updates/update_window.h"

namespace labels = config::labels;

namespace {

using testing_support::LanguageFile;
using testing_support::refuse_thread;
using testing_support::StartedApp;

// The cases expect "0.3.0" from this page, so the program's installed version must be below 0.3.0.
const std::string PAGE_030 = "<p>" TALVERIN_INSTALLER_PREFIX "0.3.0_x64-setup.exe</p>";

TEST(UpdateCheck, WhichAnswersAreExamined) {
    struct Case {
        const char* name;
        long status;
        std::string body;
        bool over_limit;
        std::optional<std::string> expected;
    };
    // Pads the page with spaces to exactly UPDATE_PAGE_LIMIT bytes. The padding follows the
    // closing tag and changes no answer. The subtraction assumes PAGE_030 is shorter than the
    // limit, since a size_t difference would otherwise wrap.
    std::string at_limit =
        PAGE_030 + std::string(startup_updates::UPDATE_PAGE_LIMIT - PAGE_030.size(), ' ');
    // The tested error statuses (404, 503, 599) drop the page, while the 302 and 600 bodies are
    // examined. A body of exactly UPDATE_PAGE_LIMIT bytes is read, and the over_limit flag refuses
    // it. One invalid UTF-8 byte anywhere refuses the whole page.
    const Case cases[] = {
        {"ok", 200, PAGE_030, false, "0.3.0"},
        {"not found", 404, PAGE_030, false, std::nullopt},
        {"unavailable", 503, PAGE_030, false, std::nullopt},
        {"599", 599, PAGE_030, false, std::nullopt},
        {"redirect body is examined", 302, PAGE_030, false, "0.3.0"},
        {"600 is not an error status", 600, PAGE_030, false, "0.3.0"},
        {"exactly at the limit", 200, at_limit, false, "0.3.0"},
        {"one byte over", 200, at_limit + " ", true, std::nullopt},
        {"invalid utf-8", 200, PAGE_030 + "\xff", false, std::nullopt},
        {"older only", 200, "<p>" TALVERIN_INSTALLER_PREFIX "0.1.9_x64-setup.exe</p>", false,
         std::nullopt},
        {"only in an href", 200,
         "<a href=\"" TALVERIN_INSTALLER_PREFIX "0.3.0_x64-setup.exe\">Download</a>", false,
         std::nullopt},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(startup_updates::version_offered(c.status, c.body, c.over_limit), c.expected)
            << c.name;
    }
}

// update_info answers JSON with the keys available, installed and language in that order, each
// null where unknown.
TEST(UpdatePrompt, InfoListsKeysInOrderWithNulls) {
    LanguageFile none;
    StartedApp s;
    auto r = s.call(labels::UPDATE, "update_info");
    ASSERT_TRUE(r.ok) << r.value;
    EXPECT_EQ(r.value, R"({"available":null,"installed":")" TALVERIN_DESKTOP_VERSION
                       R"(","language":null})");

    *fw::get_managed_state<startup_updates::UpdateState>(s.app.handle).available_version.lock() =
        "0.3.0";
    // The language file's trailing newline is not part of the answer, which shows "de".
    LanguageFile de("de\n");
    r = s.call(labels::UPDATE, "update_info");
    EXPECT_EQ(r.value, R"({"available":"0.3.0","installed":")" TALVERIN_DESKTOP_VERSION
                       R"(","language":"de"})");
}

// A prompt window with the UPDATE label, giving the commands below a calling window to close.
fw::WebviewWindowBuilder prompt(const fw::AppHandle& app) {
    return fw::new_webview_window_builder(app, labels::UPDATE, fw::WindowUrl::local("update.html"));
}

TEST(UpdatePrompt, DismissClosesTheCallingWindowAndAlwaysAnswersNull) {
    StartedApp s;
    ASSERT_TRUE(fw::build_webview_window(prompt(s.app.handle)));
    auto r = s.call(labels::UPDATE, "dismiss_update");
    EXPECT_TRUE(r.ok);
    // dismiss_update answers JSON null whatever happens. The close takes effect only once the
    // mock's queued work is drained.
    EXPECT_EQ(r.value, "null");
    s.mock.drain();
    EXPECT_FALSE(s.mock.window(labels::UPDATE));
    EXPECT_FALSE(s.mock.exit_code()) << "closing the prompt does not end the program";
}

TEST(UpdatePrompt, OpenDownloadsHandsTheDownloadPageToTheBrowserThenCloses) {
    // Clears URLs recorded earlier in the run, so only this test's opening is compared.
    testing_support::forget_opened_urls();
    StartedApp s;
    ASSERT_TRUE(fw::build_webview_window(prompt(s.app.handle)));
    auto r = s.call(labels::UPDATE, "open_update_downloads");
    EXPECT_TRUE(r.ok) << r.value;
    s.mock.drain();
    EXPECT_FALSE(s.mock.window(labels::UPDATE));
    // Exactly one URL is opened: the service origin followed by "/download".
    EXPECT_EQ(testing_support::opened_urls(1),
              std::vector<std::string>{std::string(TALVERIN_SERVICE_ORIGIN) + "/download"});
}

TEST(UpdateCheckWindow, PromptIsOwnedByMainCentredFixedSize) {
    StartedApp s;
    // Without a main window nothing is built, even after draining.
    startup_updates::open_update_prompt(s.app.handle);
    s.mock.drain();
    EXPECT_FALSE(s.mock.window(labels::UPDATE)) << "no prompt without main";

    ASSERT_TRUE(fw::build_webview_window(
        fw::new_webview_window_builder(s.app.handle, labels::MAIN, fw::WindowUrl::local("x"))));
    // With main present, the prompt exists right after the call, with no drain in between.
    startup_updates::open_update_prompt(s.app.handle);
    auto update = s.mock.window(labels::UPDATE);
    ASSERT_TRUE(update);
    EXPECT_EQ(update->url, "marindel://localhost/update.html");
    EXPECT_EQ(update->options.title, TALVERIN_PRODUCT_NAME);
    EXPECT_EQ(update->options.inner_size->width, 480);
    EXPECT_EQ(update->options.inner_size->height, 300);
    EXPECT_FALSE(update->options.resizable);
    EXPECT_TRUE(update->options.centered);
    EXPECT_EQ(update->options.parent, labels::MAIN);
    EXPECT_TRUE(update->options.on_navigation);
    EXPECT_TRUE(update->options.on_new_window);
    EXPECT_FALSE(update->options.menu);
    EXPECT_FALSE(update->options.retries_start_page);
    EXPECT_FALSE(update->options.reload_keys);
}

// The check thread tells nothing of its failures but a poisoned update state, which ends it
// with one line on standard error and no prompt. The first case finds its prompt.
TEST(UpdateCheckThread, OnlyAPoisonedStateReachesStandardError) {
    using Fetch = startup_updates::DownloadPageFetch;
    // A status 200 answer carrying PAGE_030, not over the limit. Only an unpoisoned state turns it
    // into a prompt.
    const Fetch newer = [] { return platform::HttpResponse{200, PAGE_030, false}; };
    struct Case {
        const char* name;
        Fetch fetch;
        bool poison;
        std::string stderr_text;
        // Defaults to false, so only the "found" case expects a prompt window.
        bool prompt = false;
    } cases[] = {
        {"found", newer, false, "", true},
        {"request failed", [] { return fw::Result<platform::HttpResponse>(fw::Error{"x"}); }, false,
         ""},
        {"fetch threw",
         []() -> fw::Result<platform::HttpResponse> { throw std::runtime_error("broken"); }, false,
         ""},
        {"out of memory", []() -> fw::Result<platform::HttpResponse> { throw std::bad_alloc(); },
         false, ""},
        {"poisoned state", newer, true, "update check failed: update state lock poisoned\n"},
    };
    for (const Case& c : cases) {
        StartedApp s;
        ASSERT_TRUE(fw::build_webview_window(
            fw::new_webview_window_builder(s.app.handle, labels::MAIN, fw::WindowUrl::local("x"))));
        auto& state = fw::get_managed_state<startup_updates::UpdateState>(s.app.handle);
        // An exception that leaves while the guard is held poisons the lock. The "poisoned state"
        // case then expects the check to stop with its one line on standard error.
        if (c.poison) {
            try {
                auto held = state.available_version.lock();
                throw std::runtime_error("a holder fails");
            } catch (const std::runtime_error&) {
            }
        }
        testing::internal::CaptureStderr();
        // The check runs on its own thread and is joined before the capture ends, so all its
        // output is caught.
        std::thread([&] {
            startup_updates::run_update_check(fw::clone_app_handle(s.app.handle), c.fetch);
        }).join();
        EXPECT_EQ(testing::internal::GetCapturedStderr(), c.stderr_text) << c.name;
        s.mock.drain();
        EXPECT_EQ(s.mock.window(labels::UPDATE).has_value(), c.prompt) << c.name;
        // available_version holds "0.3.0" only where the prompt opened. Every failing fetch leaves
        // it empty.
        EXPECT_EQ(*state.available_version.lock(),
                  c.prompt ? std::optional<std::string>("0.3.0") : std::nullopt)
            << c.name;
    }
}

TEST(UpdateCheckDeathTest, AThreadThatCannotStartEndsTheProgramWith101) {
    // The mock runs a thread of its own: re-run the program for the child instead of forking.
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    // The app starts before EXPECT_EXIT. Only the thread starter is replaced inside the child, and
    // there the check must exit with 101 and the spawn error text.
    StartedApp s;
    EXPECT_EXIT(
        {
            fw::set_blocking_thread_starter(refuse_thread);
            startup_updates::start_update_check(s.app.handle);
        },
        testing::ExitedWithCode(101),
        "fatal: the update check's thread failed: failed to spawn thread: ");
}

}  // namespace
