// How the real engine ends a main-frame load that brings no page, against a local server, and
// how the backend judges that end: each way of getting no page of the service is a failure
// that the window retries, and a page, an error status included, is not. The engine picks the
// error domains and codes; the tests take whatever it reports.
#include <gtest/gtest.h>
#include <signal.h>

#include <functional>

#include "engine_fixture.h"
#include "framework/gtk/load_retry.h"

namespace {

using namespace engine_test;
using namespace std::chrono_literals;
using fw::gtk_backend::engine_shows_error_page;
using fw::gtk_backend::holds_a_page;
using fw::gtk_backend::is_transport_failure;

// What the backend makes of a load's end: "retry", "page", or "neither" (a load stopped on
// purpose); "no end" when the engine reported none. A finished load whose page tells a body
// size is a page; only the others' documents are read.
std::string judged(const LoadEnd& end) {
    switch (end.kind) {
        case LoadEnd::Kind::None:
            return "no end";
        case LoadEnd::Kind::Failed:
            return is_transport_failure(end.error.get()) ? "retry" : "neither";
        case LoadEnd::Kind::Finished: {
            if (end.body_size > 0)
                return "page";
            auto* data = reinterpret_cast<const guchar*>(end.content.data());
            return holds_a_page(data, end.content.size()) ? "page" : "retry";
        }
    }
    return "?";
}

// Stops the view's load once the engine has begun it and reached the server: a stop before
// the load is under way (a slow start of the engine's processes on a busy machine) drops it
// without a report.
std::function<void()> stop_once_asked(EngineView& view, const LocalServer& server) {
    return [&view, &server] {
        view.run_until([&view, &server] { return view.started && server.connections() > 0; }, 20s);
        webkit_web_view_stop_loading(view.webview());
    };
}

class EngineLoads : public testing::Test {
  protected:
    void SetUp() override { ASSERT_TRUE(ensure_display()); }
};

TEST_F(EngineLoads, EveryAnswerThatIsNoPageIsRetriedAndEveryPageIsKept) {
    EngineView view;
    struct Case {
        const char* name;
        Behaviour behaviour;
        const char* judgement;
    };
    const Case cases[] = {
        {"a page", Behaviour::Page, "page"},
        {"an error status with its page", Behaviour::ServerError, "page"},
        {"the connection reset after the request", Behaviour::Reset, "retry"},
        {"bytes that are no HTTP", Behaviour::NotHttp, "retry"},
        {"headers cut short, then a clean TLS close", Behaviour::HeadersCut, "retry"},
        {"no TLS where TLS was due", Behaviour::NotTls, "retry"},
        {"a body cut short before its first byte", Behaviour::BodyCut, "retry"},
    };
    for (const Case& c : cases) {
        LocalServer server(c.behaviour, true);
        LoadEnd end = view.load(server.url(), 20s);
        EXPECT_EQ(judged(end), c.judgement) << c.name << ": " << end.describe();
        // A page is told by its body size alone: its document is not read.
        if (std::string(c.judgement) == "page") {
            EXPECT_GT(end.body_size, 0) << c.name << ": " << end.describe();
        }
    }
}

TEST_F(EngineLoads, ARefusedConnectionIsRetried) {
    EngineView view;
    LoadEnd end = view.load("https://127.0.0.1:" + std::to_string(closed_port()) + "/app", 20s);
    EXPECT_EQ(judged(end), "retry") << end.describe();
}

TEST_F(EngineLoads, ALoadStoppedOnPurposeIsNeitherRetriedNorAPage) {
    EngineView view;
    LocalServer server(Behaviour::Unanswered, true);
    LoadEnd end = view.load(server.url(), 20s, stop_once_asked(view, server));
    EXPECT_EQ(judged(end), "neither") << end.describe();
}

// From a page, a load fails: the engine either leaves the page in place or shows its error
// page, whose main resource has no status from its commit on. The backend tells which from
// the failure alone, and a window keeps its page (its reload keys reload it, no retry or
// limit replaces it) only where the engine does.
TEST_F(EngineLoads, AFailedLoadLeavesThePageInPlaceOrShowsTheErrorPage) {
    EngineView view;
    view.error_pages = true;
    LocalServer home(Behaviour::Page, true);
    struct Case {
        const char* name;
        Behaviour behaviour;
        bool stopped;
        bool error_page;
    };
    const Case cases[] = {
        {"an answer that the engine downloads", Behaviour::Attachment, false, false},
        {"a load stopped before its answer", Behaviour::Unanswered, true, false},
        {"the connection reset", Behaviour::Reset, false, true},
        {"bytes that are no HTTP", Behaviour::NotHttp, false, true},
    };
    for (const Case& c : cases) {
        std::string page = home.url();
        ASSERT_EQ(judged(view.load(page, 20s)), "page") << c.name;
        ASSERT_FALSE(view.commits.empty()) << c.name;
        EXPECT_EQ(view.commits.back().second, 200u)
            << c.name << ": a page has no status at its commit";
        LocalServer server(c.behaviour, true);
        std::string failing = server.url();
        view.commits.clear();
        LoadEnd end = view.load(
            failing, 20s, c.stopped ? stop_once_asked(view, server) : std::function<void()>());
        ASSERT_EQ(end.kind, LoadEnd::Kind::Failed) << c.name << ": " << end.describe();
        EXPECT_EQ(engine_shows_error_page(end.error.get()), c.error_page)
            << c.name << ": " << end.describe();
        // The engine starts its error page's load from within its report of the failure.
        view.run_until([&view] { return !webkit_web_view_is_loading(view.webview()); }, 20s);
        std::string shown = webkit_web_view_get_uri(view.webview());
        if (c.error_page) {
            EXPECT_EQ(shown, failing) << c.name;
            ASSERT_EQ(view.commits.size(), 1u) << c.name;
            EXPECT_EQ(view.commits[0].second, 0u) << c.name << ": the error page has a status";
            continue;
        }
        EXPECT_EQ(shown, page) << c.name;
        EXPECT_TRUE(view.commits.empty()) << c.name;
    }
}

// The engine waits for ever; the backend's deadline stops the load, and that stop is a
// failure for want of an answer, which a stop of the user's is not.
TEST_F(EngineLoads, ALoadWithNoAnswerIsStoppedAtTheDeadline) {
    EngineView view;
    fw::gtk_backend::AnswerDeadline deadline(view.webview(), 1500ms);
    LocalServer silent(Behaviour::Unanswered, true);
    LoadEnd end = view.load(silent.url(), 20s);
    ASSERT_EQ(end.kind, LoadEnd::Kind::Failed) << end.describe();
    EXPECT_TRUE(deadline.expired());

    LocalServer answering(Behaviour::Page, true);
    std::string page = answering.url();
    end = view.load(page, 20s);
    EXPECT_EQ(judged(end), "page") << end.describe();
    EXPECT_FALSE(deadline.expired());
    // Long past the limit, the finished page stays as it is.
    view.run_until([] { return false; }, 2s);
    EXPECT_FALSE(deadline.expired());
    EXPECT_EQ(webkit_web_view_get_uri(view.webview()), page);
}

// The limit runs until the engine shows something of the page, which it does only once the
// first 512 bytes of the page (or all of a shorter one) came in: a page whose headers and
// first bytes came in but whose rest trickles is stopped as well. One whose first kilobyte
// came in is shown, and then it may take its time.
TEST_F(EngineLoads, TheDeadlineStopsAPageThatShowsNothingInTime) {
    EngineView view;
    fw::gtk_backend::AnswerDeadline deadline(view.webview(), 2500ms);
    LocalServer trickle(Behaviour::Trickle, true);
    LoadEnd end = view.load(trickle.url(), 20s);
    EXPECT_EQ(end.kind, LoadEnd::Kind::Failed) << end.describe();
    EXPECT_TRUE(deadline.expired());
    EXPECT_TRUE(view.commits.empty());

    LocalServer late_rest(Behaviour::LateRest, true);
    end = view.load(late_rest.url(), 20s);
    EXPECT_EQ(judged(end), "page") << end.describe();
    EXPECT_FALSE(deadline.expired());
}

// A load that starts while the window keeps a page gets no limit: it waits as a browser
// does, and an answer later than the limit is shown.
TEST_F(EngineLoads, ALoadStartedFromAPageInPlaceHasNoDeadline) {
    EngineView view;
    bool page_in_place = true;
    fw::gtk_backend::AnswerDeadline deadline(view.webview(), 1000ms,
                                             [&page_in_place] { return page_in_place; });
    LocalServer late(Behaviour::Late, true);
    LoadEnd end = view.load(late.url(), 20s);
    EXPECT_EQ(judged(end), "page") << end.describe();
    EXPECT_FALSE(deadline.expired());

    page_in_place = false;
    end = view.load(late.url(), 20s);
    EXPECT_EQ(end.kind, LoadEnd::Kind::Failed) << end.describe();
    EXPECT_TRUE(deadline.expired());
}

// The engine mostly fails the load with its "internal error"; now and then it sends the
// request again from a new network process, and that load waits like any unanswered one.
// Either way the window retries.
TEST_F(EngineLoads, TheNetworkProcessEndingUnderALoadIsRetried) {
    EngineView view;
    fw::gtk_backend::AnswerDeadline deadline(view.webview(), 8s);
    LocalServer silent(Behaviour::Unanswered, true);
    std::vector<int> killed;
    LoadEnd end = view.load(silent.url(), 20s, [&view, &silent, &killed] {
        view.run_until([&silent] { return silent.connections() > 0; }, 20s);
        killed = network_processes();
        for (int pid : killed) kill(pid, SIGKILL);
    });
    ASSERT_FALSE(killed.empty()) << "no network process of the engine found";
    if (deadline.expired()) {
        EXPECT_GT(silent.connections(), 1) << "stopped unanswered, but never asked again";
        return;
    }
    EXPECT_EQ(judged(end), "retry") << end.describe();
}

}  // namespace
