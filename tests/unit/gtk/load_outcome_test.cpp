// How the real engine ends a main-frame load that brings no page, against a local server, and
// how the backend judges that end: each way of getting no page of the service is a failure
// that the window retries, and a page, an error status included, is not. The engine picks the
// error domains and codes; the tests take whatever it reports.
#include <gtest/gtest.h>
#include <signal.h>

#include "engine_fixture.h"
#include "framework/gtk/load_retry.h"

namespace {

using namespace engine_test;
using namespace std::chrono_literals;
using fw::gtk_backend::holds_a_page;
using fw::gtk_backend::is_transport_failure;

// What the backend makes of a load's end: "retry", "page", or "neither" (a load stopped on
// purpose); "no end" when the engine reported none.
std::string judged(const LoadEnd& end) {
    switch (end.kind) {
        case LoadEnd::Kind::None:
            return "no end";
        case LoadEnd::Kind::Failed:
            return is_transport_failure(end.error.get()) ? "retry" : "neither";
        case LoadEnd::Kind::Finished: {
            auto* data = reinterpret_cast<const guchar*>(end.content.data());
            return holds_a_page(data, end.content.size()) ? "page" : "retry";
        }
    }
    return "?";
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
    };
    for (const Case& c : cases) {
        LocalServer server(c.behaviour, true);
        LoadEnd end = view.load(server.url(), 20s);
        EXPECT_EQ(judged(end), c.judgement) << c.name << ": " << end.describe();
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
    // Stopped once the engine has begun the load and reached the server: a stop before the
    // load is under way (a slow start of the engine's processes on a busy machine) drops it
    // without a report.
    LoadEnd end = view.load(server.url(), 20s, [&view, &server] {
        view.run_until([&view, &server] { return view.started && server.connections() > 0; }, 20s);
        webkit_web_view_stop_loading(view.webview());
    });
    EXPECT_EQ(judged(end), "neither") << end.describe();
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
