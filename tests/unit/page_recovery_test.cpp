// Windows that lose their page (the web process ended, or the main frame went where its hook
// refuses) go back to their start page, with a back-off; the status window waits for its
// fresh page; main returns to the service.
#include "framework/page_recovery.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <vector>

#include "app_fixture.h"
#include "config/window_labels.h"
#include "desktop/main_window.h"
#include "download_notifications/download_registry.h"
#include "download_notifications/downloads.h"
#include "framework/mock/mock_runtime.h"
#include "url_fixture.h"

namespace {

using namespace std::chrono_literals;
using std::chrono::milliseconds;
namespace labels = config::labels;

// ---- the back-off ----

struct Loss {
    milliseconds at;      // since the first loss
    milliseconds waited;  // before the start page loads again
};

TEST(ReturnWait, ImmediateFirstThenDoublingFromOneSecondToAMinuteAndForgottenAfterQuiet) {
    // A page that dies as soon as it is back: each loss comes right when the return loaded.
    std::vector<Loss> losses = {
        {0ms, 0ms},
        {10ms, 1000ms},
        {1010ms, 2000ms},
        {3010ms, 4000ms},
        {7010ms, 8000ms},
        {15010ms, 16000ms},
        {31010ms, 32000ms},
        {63010ms, 60000ms},
        {123010ms, 60000ms},
        // Quiet for 30 s after the last return: a first loss again.
        {213010ms, 0ms},
        {213020ms, 1000ms},
        // 29.999 s after a return is not quiet enough.
        {243019ms, 2000ms},
    };
    fw::PageRecovery recovery;
    fw::RecoveryClock::time_point start{};
    for (const Loss& loss : losses) {
        EXPECT_EQ(fw::next_return_wait(recovery, start + loss.at).count(), loss.waited.count())
            << "loss at " << loss.at.count() << " ms";
    }
}

// ---- the framework, on the mock ----

struct LossApp {
    fw::App app;
    fw::mock::MockRuntime& mock;
    std::vector<std::string> heard;  // page-lost hook calls, by label
    int loads_when_lost = -1;        // the window's loads before the latest loss

    int navigations(const std::string& label) {
        mock.drain();
        return mock.window(label)->navigations;
    }
};

fw::WebviewWindowBuilder local_window(LossApp& a, const std::string& label, bool refuse_all) {
    fw::WebviewWindowBuilder b =
        fw::new_webview_window_builder(a.app.handle, label, fw::WindowUrl::local("/tool.html"));
    fw::set_navigation_handler(
        b, [refuse_all](const fw::Url& url) { return !refuse_all && url.path == "/tool.html"; });
    fw::set_page_lost_handler(b, [&a](const fw::Webview& w) {
        // The hook hears first: nothing has loaded yet.
        EXPECT_EQ(fw::mock::runtime_of(w.app).window(w.label)->navigations, a.loads_when_lost);
        a.heard.push_back(w.label);
    });
    return b;
}

std::unique_ptr<LossApp> loss_app() {
    fw::Result<fw::App> app = fw::build_app(fw::create_app_builder(), fw::AppContext{});
    EXPECT_TRUE(app);
    return std::unique_ptr<LossApp>(
        new LossApp{app.value(), fw::mock::runtime_of(app.value().handle), {}});
}

// The window's web process ends; the hook checks that it hears of it before any return.
void kill(LossApp& a, const std::string& label) {
    a.loads_when_lost = a.navigations(label);
    a.mock.page_lost(label);
}

TEST(PageLost, TheHookHearsFirstThenTheStartPageLoadsAgainWithTheBackOff) {
    auto a = loss_app();
    ASSERT_TRUE(fw::build_webview_window(local_window(*a, "tool", false)));
    int before = a->navigations("tool");

    kill(*a, "tool");
    EXPECT_EQ(a->heard, std::vector<std::string>{"tool"});
    EXPECT_EQ(a->mock.window("tool")->url, "marindel://localhost/tool.html");
    int after_first = a->navigations("tool");

    kill(*a, "tool");
    EXPECT_EQ(a->heard.size(), 2u) << "every loss is heard, waiting or not";
    EXPECT_EQ(a->navigations("tool"), after_first) << "a second loss at once waits";
    kill(*a, "tool");
    EXPECT_EQ(a->mock.delayed_operations(), 1u) << "a loss while waiting adds no return";
    a->mock.advance(999ms);
    EXPECT_EQ(a->navigations("tool"), after_first);
    a->mock.advance(1ms);
    EXPECT_EQ(a->mock.window("tool")->url, "marindel://localhost/tool.html");
    EXPECT_EQ(a->navigations("tool") - after_first, 1) << "one return for the two losses";
    EXPECT_EQ(after_first - before, 1) << "the first loss returns at once";

    a->mock.advance(30s);
    kill(*a, "tool");
    EXPECT_EQ(a->mock.window("tool")->url, "marindel://localhost/tool.html")
        << "after a quiet spell the return is immediate again";
}

TEST(PageLost, EachWindowReturnsOnItsOwnAndAWindowThatWentStaysGone) {
    auto a = loss_app();
    ASSERT_TRUE(fw::build_webview_window(local_window(*a, "one", false)));
    ASSERT_TRUE(fw::build_webview_window(local_window(*a, "two", false)));
    // One process for both: both lose their page at once.
    kill(*a, "one");
    kill(*a, "two");
    EXPECT_EQ(a->mock.window("one")->url, "marindel://localhost/tool.html");
    EXPECT_EQ(a->mock.window("two")->url, "marindel://localhost/tool.html");

    kill(*a, "two");
    EXPECT_EQ(a->mock.delayed_operations(), 1u);
    a->mock.close_request("two");
    a->mock.advance(1s);
    EXPECT_FALSE(a->mock.window("two"));
    a->mock.page_lost("gone");
    EXPECT_EQ(a->heard, (std::vector<std::string>{"one", "two", "two"}));
}

TEST(PageLost, AWaitingReturnEndsWithALoadOfTheWindowOrAPageItKeeps) {
    auto a = loss_app();
    ASSERT_TRUE(fw::build_webview_window(local_window(*a, "tool", false)));
    fw::Window tool = *fw::get_webview_window(a->app.handle, "tool");
    kill(*a, "tool");
    kill(*a, "tool");  // waits 1 s
    ASSERT_TRUE(fw::navigate_webview(tool, testing_support::url("marindel://localhost/tool.html")));
    int loads = a->navigations("tool");
    a->mock.advance(1s);
    EXPECT_EQ(a->navigations("tool"), loads) << "the program's own load ended the wait";

    kill(*a, "tool");  // waits 2 s
    a->mock.page_kept("tool");
    a->mock.advance(2s);
    EXPECT_EQ(a->navigations("tool"), loads) << "a page the window keeps ended the wait";

    kill(*a, "tool");  // the losses still count: 4 s
    a->mock.advance(3999ms);
    EXPECT_EQ(a->navigations("tool"), loads);
    a->mock.advance(1ms);
    EXPECT_EQ(a->navigations("tool"), loads + 1);
}

TEST(PageLost, AClosedWindowsWaitNeverActsOnALaterWindowOfTheSameLabel) {
    auto a = loss_app();
    ASSERT_TRUE(fw::build_webview_window(local_window(*a, "tool", false)));
    kill(*a, "tool");
    kill(*a, "tool");  // due in 1 s
    a->mock.close_request("tool");
    a->mock.advance(500ms);
    ASSERT_TRUE(fw::build_webview_window(local_window(*a, "tool", false)));
    kill(*a, "tool");
    kill(*a, "tool");  // the new window's wait, due 1 s from now
    int loads = a->navigations("tool");
    a->mock.advance(500ms);
    EXPECT_EQ(a->navigations("tool"), loads) << "the old window's wait ran out: nothing to do";
    a->mock.advance(500ms);
    EXPECT_EQ(a->navigations("tool"), loads + 1);
}

TEST(UnjudgedCommit, ARefusedPageSendsTheWindowBackAndAnAllowedOneStays) {
    auto a = loss_app();
    ASSERT_TRUE(fw::build_webview_window(local_window(*a, "tool", false)));
    int before = a->navigations("tool");
    a->mock.unjudged_commit("tool", "marindel://localhost/tool.html#x");
    a->mock.unjudged_commit("tool", "not a url");  // what does not parse is refused
    EXPECT_EQ(a->navigations("tool"), before + 1);
    a->mock.unjudged_commit("tool", "about:blank");
    EXPECT_EQ(a->navigations("tool"), before + 1) << "the second return in a row waits";
    a->mock.advance(1s);
    EXPECT_EQ(a->navigations("tool"), before + 2);
    EXPECT_TRUE(a->heard.empty()) << "a refused page is no lost page";

    // A window without a navigation hook may show anything.
    fw::WebviewWindowBuilder free =
        fw::new_webview_window_builder(a->app.handle, "free", fw::WindowUrl::local("x.html"));
    ASSERT_TRUE(fw::build_webview_window(free));
    a->mock.unjudged_commit("free", "about:blank");
    EXPECT_EQ(a->navigations("free"), 0);
}

TEST(UnjudgedCommit, AStartPageThatItsOwnHookRefusesDoesNotLoop) {
    auto a = loss_app();
    ASSERT_TRUE(fw::build_webview_window(local_window(*a, "tool", true)));
    // The page commits again every 100 ms for 4 s: it returns at 0 s, at 1.1 s (1 s after
    // the next commit) and at 3.2 s (2 s after the one after).
    for (int i = 0; i < 40; ++i) {
        a->mock.unjudged_commit("tool", "marindel://localhost/tool.html");
        a->mock.advance(100ms);
    }
    EXPECT_EQ(a->navigations("tool"), 3);
}

// ---- the program's windows ----

fw::mock::InvokeResult connect(testing_support::StartedApp& s) {
    return s.call(labels::LAUNCHER, "connect", R"({"language":"en"})");
}

TEST(MainRecovery, MainReturnsToTheApplicationPageFromABlankPageOrALostOne) {
    testing_support::StartedApp s;
    ASSERT_TRUE(connect(s).ok);
    fw::Window main = *fw::get_webview_window(s.app.handle, labels::MAIN);
    const std::string app_page = desktop::application_page_url().href;
    auto shows = [&] {
        s.mock.drain();
        return s.mock.window(labels::MAIN)->url;
    };

    s.mock.unjudged_commit(labels::MAIN, testing_support::SERVICE + "/app/room/1");
    EXPECT_EQ(s.mock.window(labels::MAIN)->navigations, 0) << "a service page is main's";

    ASSERT_TRUE(fw::navigate_webview(main, testing_support::url("about:blank")));
    s.mock.unjudged_commit(labels::MAIN, "about:blank");
    EXPECT_EQ(shows(), app_page);

    s.mock.advance(1h);
    ASSERT_TRUE(fw::navigate_webview(main, testing_support::url(testing_support::SERVICE + "/x")));
    s.mock.page_lost(labels::MAIN);
    EXPECT_EQ(shows(), app_page);
    EXPECT_FALSE(s.mock.window(labels::DOWNLOADS)->visible);
}

TEST(StatusWindowRecovery, ALostStatusPageHidesItsWindowAndStatusesWaitForTheFreshPage) {
    testing_support::StartedApp s;
    ASSERT_TRUE(connect(s).ok);
    using download_notifications::DownloadStatus;
    DownloadStatus one{"started", "https://talverin.de/1", "one.pdf", std::nullopt, std::nullopt};
    DownloadStatus two{"finished", "https://talverin.de/1", "one.pdf", std::nullopt, std::nullopt};
    auto scripts = [&] {
        s.mock.drain();
        return s.mock.window(labels::DOWNLOADS)->evaluated_scripts.size();
    };
    EXPECT_EQ(s.call(labels::DOWNLOADS, "downloads_ready").value, "null");
    download_notifications::record_download_status(s.app.handle, one, std::nullopt);
    EXPECT_EQ(scripts(), 1u);
    EXPECT_TRUE(s.mock.window(labels::DOWNLOADS)->visible);

    s.mock.page_lost(labels::DOWNLOADS);
    s.mock.drain();
    EXPECT_FALSE(s.mock.window(labels::DOWNLOADS)->visible) << "no empty panel stays";
    EXPECT_EQ(s.mock.window(labels::DOWNLOADS)->url, "marindel://localhost/download-status.html");
    download_notifications::record_download_status(s.app.handle, two, std::nullopt);
    EXPECT_EQ(scripts(), 1u) << "nothing goes to a page that is not ready";
    EXPECT_FALSE(s.mock.window(labels::DOWNLOADS)->visible);

    EXPECT_EQ(s.call(labels::DOWNLOADS, "downloads_ready").value, "null");
    EXPECT_EQ(scripts(), 2u) << "the fresh page gets what waited";
    EXPECT_TRUE(s.mock.window(labels::DOWNLOADS)->visible);
}

}  // namespace
