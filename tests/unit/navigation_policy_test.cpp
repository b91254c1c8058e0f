/*
 * Tests the main window's navigation policy. Addresses on the service origin stay in the window;
 * other addresses are refused and handed to the system browser. A finished service page hides the
 * launcher. The test clears the opened-address recorder first, then runs the hooks, and compares
 * the recorded addresses at the end, sorted so that their order does not matter.
 */
#include "desktop/navigation_policy.h"

#include <gtest/gtest.h>

#include "app_fixture.h"
#include "config/local_window_hooks.h"
#include "config/window_labels.h"
#include "fake_browser.h"
#include "url_fixture.h"

namespace labels = config::labels;

namespace {

const std::string SERVICE = TALVERIN_SERVICE_ORIGIN;
const std::string HOST = TALVERIN_SERVICE_HOST;

using testing_support::url;

TEST(MainHooks, OtherAddressesGoToTheSystemBrowserAndAreBlocked) {
    testing_support::forget_opened_urls();
    EXPECT_TRUE(desktop::main_navigation_hook(url(SERVICE + "/app/chat?x=1")));
    EXPECT_FALSE(desktop::main_navigation_hook(url("https://elsewhere.example/page")));
    // The service host on another port is a different origin, so it too goes to the browser.
    EXPECT_FALSE(desktop::main_navigation_hook(url("https://" + HOST + ":8443/")));
    EXPECT_FALSE(desktop::main_navigation_hook(url("mailto:someone@example.org")));
    // Refused without a word: user information, and schemes the browser does not take.
    testing::internal::CaptureStderr();
    EXPECT_FALSE(desktop::main_navigation_hook(url("https://user@" + HOST + "/")));
    EXPECT_FALSE(desktop::main_navigation_hook(url("tel:1")));
    // An empty capture shows that the two silent refusals logged nothing. Neither appears in the
    // expected list, so neither was opened.
    EXPECT_EQ(testing::internal::GetCapturedStderr(), "");
    // A new-window request for a service address also goes to the browser.
    desktop::main_new_window_hook(url(SERVICE + "/app/other"));
    // The deny hook opens nothing: its address is absent from the expected list.
    config::deny_new_window_hook(url("https://never-opened.example/"));

    std::vector<std::string> opened = testing_support::opened_urls(4);
    std::sort(opened.begin(), opened.end());
    std::vector<std::string> expected = {"https://elsewhere.example/page",
                                         "https://" + HOST + ":8443/", "mailto:someone@example.org",
                                         SERVICE + "/app/other"};
    std::sort(expected.begin(), expected.end());
    EXPECT_EQ(opened, expected);
}

TEST(MainPageLoadHook, OnlyAFinishedServicePageHidesTheLauncher) {
    testing_support::StartedApp s;
    // The wiring's add-on is only counted here, so the hook starts no network thread.
    int service_pages = 0;
    desktop::MainWindowAddOns add_ons;
    add_ons.service_page_loaded = [&](const fw::AppHandle&) { ++service_pages; };
    fw::AppHandle app = s.app.handle;
    // The launcher is shown first so that hiding it later can be observed.
    ASSERT_TRUE(fw::show_window(*fw::get_webview_window(app, labels::LAUNCHER)));
    fw::Window main{app, labels::MAIN};

    desktop::main_page_load_hook(add_ons, main, url(SERVICE + "/app"), fw::PageLoadEvent::Started);
    desktop::main_page_load_hook(add_ons, main, url("https://elsewhere.example/"),
                                 fw::PageLoadEvent::Finished);
    // drain runs the work the hooks queued on the mock, so the visibility check sees its effect. A
    // started service page and a finished foreign page both leave the launcher shown.
    s.mock.drain();
    EXPECT_TRUE(s.mock.window(labels::LAUNCHER)->visible);
    EXPECT_EQ(service_pages, 0);

    desktop::main_page_load_hook(add_ons, main, url(SERVICE + "/app"), fw::PageLoadEvent::Finished);
    s.mock.drain();
    EXPECT_FALSE(s.mock.window(labels::LAUNCHER)->visible);
    EXPECT_EQ(service_pages, 1);
}

}  // namespace
