// How the real engine ends a main-frame load that brings no page, against a local server, and
// how the backend judges that end: each way of getting no page of the service is a failure
// that the window retries, and a page, an error status included, is not. The engine picks the
// error domains and codes; the tests take whatever it reports.
#include <gtest/gtest.h>
#include <signal.h>

#include <functional>

#include "engine_fixture.h"
#include "framework/gtk/gtk_runtime.h"
#include "framework/gtk/load_retry.h"

namespace {

using namespace engine_test;
using namespace std::chrono_literals;
using fw::gtk_backend::engine_shows_error_page;
using fw::gtk_backend::fails_without_page;
using fw::gtk_backend::holds_a_page;

// What the backend makes of a load's end: "retry", "page", or "neither" (a load stopped on
// purpose, a download); "no end" when the engine reported none. A finished load whose page tells a
// body size is a page; only the others' documents are read.
std::string judged(const LoadEnd& end) {
    switch (end.kind) {
        case LoadEnd::Kind::None:
            return "no end";
        case LoadEnd::Kind::Failed:
            return fails_without_page(end.error.get(), end.answered_without_page) ? "retry"
                                                                                  : "neither";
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
        {"no content (204)", Behaviour::NoContent, "retry"},
        {"reset content (205)", Behaviour::ResetContent, "retry"},
        {"an answer that the engine downloads", Behaviour::Attachment, "neither"},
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
        {"an answer without a page (204)", Behaviour::NoContent, false, false},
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

// Every widget of `type` within `root`, internal children too, in order.
void find_widgets(GtkWidget* root, GType type, std::vector<GtkWidget*>& found) {
    if (G_TYPE_CHECK_INSTANCE_TYPE(root, type))
        found.push_back(root);
    if (!GTK_IS_CONTAINER(root))
        return;
    std::vector<GtkWidget*> children;
    gtk_container_forall(
        GTK_CONTAINER(root),
        +[](GtkWidget* child, gpointer list) {
            static_cast<std::vector<GtkWidget*>*>(list)->push_back(child);
        },
        &children);
    for (GtkWidget* child : children) find_widgets(child, type, found);
}

// The engine's sign-in dialog within the view: its entries and its buttons.
struct SignInDialog {
    std::vector<GtkWidget*> entries, buttons;

    explicit SignInDialog(WebKitWebView* view) {
        find_widgets(GTK_WIDGET(view), GTK_TYPE_ENTRY, entries);
        find_widgets(GTK_WIDGET(view), GTK_TYPE_BUTTON, buttons);
    }
    bool shown() const { return entries.size() == 2; }
    void press(const char* label) const {
        for (GtkWidget* button : buttons) {
            if (g_strcmp0(gtk_button_get_label(GTK_BUTTON(button)), label) != 0)
                continue;
            // The dialog goes with the click.
            gtk_button_clicked(GTK_BUTTON(button));
            return;
        }
    }
};

// A sign-in that the server asks for holds the limit while it is open: the user is
// answering, not the server. The engine's own dialog shows it; what the user typed stays
// past the limit. Given, the load goes on and its limit runs afresh from then; cancelled, the
// load ends as the engine ends it, not as unanswered. A sign-in that the program itself holds
// (no dialog) is the same until it is cancelled, and a proxy's sign-in is the same as the
// server's.
TEST_F(EngineLoads, AnOpenSignInHoldsTheDeadline) {
    enum class Answer { Give, Cancel, CancelHeld };
    struct Case {
        const char* name;
        Behaviour behaviour;
        Answer answer;
        const char* judgement;
        bool expired;
    };
    const Case cases[] = {
        {"given in the dialog, then a page", Behaviour::SignIn, Answer::Give, "page", false},
        {"given in the dialog, then no answer", Behaviour::SignInUnanswered, Answer::Give, "retry",
         true},
        // The engine shows the server's page of the refusal.
        {"cancelled in the dialog", Behaviour::SignIn, Answer::Cancel, "page", false},
        {"held without a dialog, then cancelled", Behaviour::SignIn, Answer::CancelHeld, "neither",
         false},
        {"asked by a proxy, given in the dialog", Behaviour::ProxySignIn, Answer::Give, "page",
         false},
    };
    for (const Case& c : cases) {
        EngineView view;
        fw::gtk_backend::AnswerDeadline deadline(view.webview(), 1500ms);
        WebKitAuthenticationRequest* held = nullptr;
        if (c.answer == Answer::CancelHeld) {
            g_signal_connect(
                view.webview(), "authenticate",
                G_CALLBACK(+[](WebKitWebView*, WebKitAuthenticationRequest* request, gpointer out) {
                    *static_cast<WebKitAuthenticationRequest**>(out) =
                        WEBKIT_AUTHENTICATION_REQUEST(g_object_ref(request));
                    return TRUE;
                }),
                &held);
        }
        bool proxy = c.behaviour == Behaviour::ProxySignIn;
        LocalServer server(c.behaviour, !proxy);
        if (proxy)
            view.use_proxy(server.origin());
        std::string url = proxy ? "http://service.test/app" : server.url();
        LoadEnd end = view.load(url, 20s, [&] {
            bool asked = view.run_until(
                [&] { return held != nullptr || SignInDialog(view.webview()).shown(); }, 20s);
            ASSERT_TRUE(asked) << c.name << ": no sign-in asked for";
            SignInDialog dialog(view.webview());
            if (dialog.shown()) {
                gtk_entry_set_text(GTK_ENTRY(dialog.entries[0]), "user");
                gtk_entry_set_text(GTK_ENTRY(dialog.entries[1]), "secret");
            }
            // Twice the limit with the sign-in open.
            view.run_until([] { return false; }, 3s);
            EXPECT_FALSE(deadline.expired()) << c.name << ": stopped while signing in";
            EXPECT_EQ(view.last.kind, LoadEnd::Kind::None)
                << c.name << ": " << view.last.describe();
            EXPECT_EQ(server.connections(), 1) << c.name;
            if (c.answer == Answer::CancelHeld) {
                webkit_authentication_request_cancel(held);
                return;
            }
            SignInDialog still(view.webview());
            ASSERT_TRUE(still.shown()) << c.name << ": the dialog went";
            EXPECT_STREQ(gtk_entry_get_text(GTK_ENTRY(still.entries[0])), "user") << c.name;
            still.press(c.answer == Answer::Give ? "_Authenticate" : "_Cancel");
        });
        if (held != nullptr)
            g_object_unref(held);
        // A load stopped at the limit is one for want of an answer (retry_after_failed_load).
        std::string outcome = deadline.expired() ? "retry" : judged(end);
        EXPECT_EQ(outcome, c.judgement) << c.name << ": " << end.describe();
        EXPECT_EQ(deadline.expired(), c.expired) << c.name;
        EXPECT_EQ(server.signed_in(), c.answer == Answer::Give ? 1 : 0) << c.name;
    }
}

// A retry armed after a failure finds a page of the service shown when its time comes, one
// that a load of none of the window's own brought meanwhile (a step back in the history):
// it leaves that page alone. Without one, it loads the start page.
TEST_F(EngineLoads, ARetryNeverReplacesAPageInPlace) {
    EngineView view;
    view.error_pages = true;
    LocalServer home(Behaviour::LateRest, true);
    LocalServer failing(Behaviour::Reset, true);
    std::string page = home.url();
    // What the window shows from its commit on: the page of the service, or the error page.
    auto page_in_place = [&view, &page] {
        return !view.commits.empty() && view.commits.back().first == page;
    };
    int retries = 0;
    fw::gtk_backend::StartPageRetryWatch watch("main", view.webview(), page_in_place,
                                               [&retries] { ++retries; });
    view.load(page, 20s);
    ASSERT_TRUE(page_in_place());

    auto fail_once = [&] {
        ASSERT_EQ(view.load(failing.url(), 20s).kind, LoadEnd::Kind::Failed);
        view.run_until(
            [&] { return !page_in_place() && !webkit_web_view_is_loading(view.webview()); }, 20s);
        ASSERT_FALSE(page_in_place());
        watch.apply(watch.state.load_failed(true));
    };
    fail_once();
    EXPECT_TRUE(view.run_until([&retries] { return retries == 1; }, 10s))
        << "no retry from the error page";

    fail_once();
    view.commits.clear();
    // Back in the history to the page, past both error pages.
    WebKitBackForwardList* history = webkit_web_view_get_back_forward_list(view.webview());
    WebKitBackForwardListItem* item = webkit_back_forward_list_get_nth_item(history, -2);
    ASSERT_NE(item, nullptr);
    ASSERT_EQ(webkit_back_forward_list_item_get_uri(item), page);
    webkit_web_view_go_to_back_forward_list_item(view.webview(), item);
    ASSERT_TRUE(view.run_until([&] { return page_in_place(); }, 20s));
    // Past the wait of the second failure (6 s).
    view.run_until([] { return false; }, 8s);
    EXPECT_EQ(retries, 1) << "the retry replaced the page in place";
    EXPECT_EQ(webkit_web_view_get_uri(view.webview()), page);
}

// Steps back and forth through the history: to pages of the service, past the engine's error
// page of a failed load, and forward to that failed address again. With the program's caches
// the engine restores a page from its page cache (the page's own state is still there) or,
// without that, from its memory cache; with neither it asks the server again. Every way, the
// page commits with its status, and the backend takes it for a page in place (its keys reload
// it, no limit or retry replaces it), while the failed address, failing again, shows the
// engine's error page, which is no page.
TEST_F(EngineLoads, AStepThroughTheHistoryShowsThePageItReaches) {
    struct Case {
        const char* name;
        bool program_caches;
        bool page_cache;
    };
    const Case cases[] = {
        {"pages restored from the page cache", true, true},
        {"pages loaded again from the memory cache", true, false},
        {"pages loaded again from the server", false, false},
    };
    for (const Case& c : cases) {
        EngineView view(c.program_caches);
        if (!c.page_cache)
            webkit_settings_set_enable_page_cache(webkit_web_view_get_settings(view.webview()),
                                                  FALSE);
        view.error_pages = true;
        LocalServer home(Behaviour::Page, true);
        LocalServer failing(Behaviour::Reset, true);
        const std::string first = home.url();
        const std::string second = home.url();
        const std::string failed = failing.url();
        for (const std::string& page : {first, second}) {
            ASSERT_EQ(judged(view.load(page, 20s)), "page") << c.name;
            view.evaluate("window.kept = true");
        }
        ASSERT_EQ(view.load(failed, 20s).kind, LoadEnd::Kind::Failed) << c.name;
        view.run_until([&] { return !webkit_web_view_is_loading(view.webview()); }, 20s);

        struct Step {
            const char* name;
            bool back;
            const std::string& uri;
        };
        const Step steps[] = {
            {"back past the error page", true, second},
            {"back", true, first},
            {"forward", false, second},
            {"forward to the failed address", false, failed},
        };
        for (const Step& step : steps) {
            std::string what = std::string(c.name) + ", " + step.name;
            int asked = home.connections();
            view.commits.clear();
            if (step.back)
                webkit_web_view_go_back(view.webview());
            else
                webkit_web_view_go_forward(view.webview());
            ASSERT_TRUE(view.run_until(
                [&] {
                    return !view.commits.empty() && view.commits.back().first == step.uri &&
                           !webkit_web_view_is_loading(view.webview());
                },
                20s))
                << what;
            bool error_page = &step.uri == &failed;
            EXPECT_EQ(fw::gtk_backend::shows_error_page(view.webview(), step.uri.c_str()),
                      error_page)
                << what << ": status " << view.commits.back().second;
            if (!error_page) {
                EXPECT_EQ(view.evaluate("window.kept === true"), c.page_cache ? "true" : "false")
                    << what;
                EXPECT_EQ(home.connections() > asked, !c.program_caches) << what;
            }
        }
    }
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
