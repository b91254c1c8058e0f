// The framework's own promises, on the mock backend: ordering across threads, unique labels,
// the access check in front of the handler and one answer per call.
#include <gtest/gtest.h>

#include <algorithm>
#include <thread>

#include "framework/app.h"
#include "framework/mock/mock_runtime.h"
#include "framework/runtime.h"

namespace {

// Pairs the built app with its mock runtime, through which tests drive page calls and read the
// recorded operations.
struct BareApp {
    fw::App app;
    fw::mock::MockRuntime& mock;
};

// An application with one command "echo" granted to "tool", whose handler answers twice and
// knows only "echo"; "ghost" is granted but has no handler.
BareApp bare_app() {
    fw::AppBuilder builder = fw::create_app_builder();
    fw::set_invoke_handler(builder, [](fw::InvokeCall& call) {
        if (call.command != "echo")
            return false;
        // Only the first answer must reach the page; the later test expects "\"first\"".
        fw::resolve_invoke(call, fw::json_string("first"));
        fw::resolve_invoke(call, fw::json_string("second"));
        return true;
    });
    fw::AppContext context;
    for (const char* name : {"echo", "ghost"}) {
        fw::CommandGrant grant;
        grant.window_label_patterns = {"tool"};
        // allowed_commands is keyed by command name; the grant's only pattern admits just the
        // window labelled "tool".
        context.allow_list.allowed_commands[name].push_back(grant);
    }
    fw::Result<fw::App> app = fw::build_app(std::move(builder), std::move(context));
    EXPECT_TRUE(app);
    return BareApp{app.value(), fw::mock::runtime_of(app.value().handle)};
}

fw::WebviewWindowBuilder window(const fw::AppHandle& app, const std::string& label) {
    return fw::new_webview_window_builder(app, label, fw::WindowUrl::local("index.html"));
}

TEST(Framework, OperationsFromOtherThreadsRunOnTheUiThreadInTheOrderIssued) {
    BareApp a = bare_app();
    ASSERT_TRUE(fw::build_webview_window(window(a.app.handle, "w")));
    fw::Window w = *fw::get_webview_window(a.app.handle, "w");
    std::thread worker([&] {
        for (int i = 0; i < 50; ++i) {
            ASSERT_TRUE(fw::show_window(w));
            ASSERT_TRUE(fw::hide_window(w));
        }
        ASSERT_TRUE(fw::focus_window(w));
    });
    worker.join();
    // drain runs the operations handed over from the worker thread, so that operations() sees them
    // all.
    a.mock.drain();
    std::vector<std::string> ops = a.mock.operations();
    // 50 shows plus 50 hides plus one focus make 101 requests. They follow the two entries
    // recorded by build_app and the build of w.
    ASSERT_EQ(ops.size(), 2u + 101u);  // build_app, build w, then the requests
    for (int i = 0; i < 50; ++i) {
        // For i = 0 the pair sits at ops[2] and ops[3], and for i = 49 at ops[100] and ops[101].
        // The focus is ops[102], the last entry.
        EXPECT_EQ(ops[2 + 2 * i], "show w");
        EXPECT_EQ(ops[3 + 2 * i], "hide w");
    }
    EXPECT_EQ(ops.back(), "focus w");
}

TEST(Framework, BuildWaitsForTheWindowAndRefusesALabelInUse) {
    BareApp a = bare_app();
    std::optional<fw::Result<fw::Window>> built;
    std::thread worker([&] { built = fw::build_webview_window(window(a.app.handle, "w")); });
    worker.join();
    ASSERT_TRUE(built && *built);
    EXPECT_TRUE(a.mock.window("w")) << "the window exists when build returns";

    fw::Result<fw::Window> again = fw::build_webview_window(window(a.app.handle, "w"));
    ASSERT_FALSE(again);
    EXPECT_EQ(again.error(), "a window with label `w` already exists");

    // The next build of label "x" is made to fail with the given text, which must come back
    // unchanged as the build's error.
    a.mock.fail_next("build", "x", "no display");
    fw::Result<fw::Window> failed = fw::build_webview_window(window(a.app.handle, "x"));
    EXPECT_EQ(failed.error(), "no display");
    EXPECT_FALSE(fw::get_webview_window(a.app.handle, "x")) << "a failed build leaves no label";
}

TEST(Framework, RequestsForAWindowThatHasGoneFail) {
    BareApp a = bare_app();
    ASSERT_TRUE(fw::build_webview_window(window(a.app.handle, "w")));
    fw::Window w = *fw::get_webview_window(a.app.handle, "w");
    // The window is closed through the mock, so every following request targets a label that no
    // longer exists.
    EXPECT_FALSE(a.mock.close_request("w"));
    // From another thread a request is only handed over; it fails on the UI thread.
    (void)fw::show_window(w);
    a.mock.drain();
    auto ops = a.mock.operations();
    EXPECT_EQ(std::count(ops.begin(), ops.end(), "show w"), 0);
    // Queries that return a value fail directly, and a gone window also cannot serve as another
    // window's parent.
    EXPECT_FALSE(fw::get_inner_size(w));
    fw::WebviewWindowBuilder child = window(a.app.handle, "child");
    EXPECT_FALSE(fw::set_window_parent(child, w));
}

TEST(Framework, PageCallsPassTheAccessCheckThenTheHandlerAndAreAnsweredOnce) {
    BareApp a = bare_app();
    // The arguments are the caller's window label, the page's origin, the command and its JSON
    // arguments.
    auto ok = a.mock.invoke("tool", "marindel://localhost", "echo", "{}");
    ASSERT_TRUE(ok.answered);
    EXPECT_TRUE(ok.ok);
    EXPECT_EQ(ok.value, "\"first\"");

    auto unhandled = a.mock.invoke("tool", "marindel://localhost", "ghost", "{}");
    // "ghost" passes the access check but the handler returns false for it, so the refusal names
    // the command as not found.
    EXPECT_EQ(unhandled.value, "Command ghost not found");

    // Each refusal has its own cause: a remote origin, an empty origin, and a window label that no
    // grant's pattern matches.
    auto remote = a.mock.invoke("tool", "https://talverin.de", "echo", "{}");
    EXPECT_EQ(remote.value, "Command echo not allowed by ACL");
    auto no_origin = a.mock.invoke("tool", "", "echo", "{}");
    EXPECT_EQ(no_origin.value, "Command echo not allowed by ACL");
    auto other_window = a.mock.invoke("other", "marindel://localhost", "echo", "{}");
    EXPECT_EQ(other_window.value, "Command echo not allowed by ACL");
}

TEST(Framework, PageCallsBeyondTheLimitsAreRefusedWithoutEchoingTheName) {
    BareApp a = bare_app();
    const std::string local = "marindel://localhost";
    // The expected text assumes MAX_COMMAND_NAME is 64, and this name is four bytes longer.
    std::string long_name = "echo" + std::string(fw::MAX_COMMAND_NAME, 'x');
    auto named = a.mock.invoke("tool", local, long_name, "{}");
    ASSERT_TRUE(named.answered);
    EXPECT_EQ(named.value, "Command name longer than 64 bytes");

    // The limit itself holds a name of exactly its length.
    auto at_limit = a.mock.invoke("tool", local, std::string(fw::MAX_COMMAND_NAME, 'e'), "{}");
    // A name of exactly the limit passes the length check and reaches the access check, which
    // refuses it because no grant names it.
    EXPECT_EQ(at_limit.value,
              "Command " + std::string(fw::MAX_COMMAND_NAME, 'e') + " not allowed by ACL");

    // The padding plus the two braces makes exactly MAX_CALL_ARGUMENTS bytes, e.g. 65534 + 2 =
    // 65536, which is accepted. The extra space in the next call makes 65537, which is refused.
    std::string padding(fw::MAX_CALL_ARGUMENTS - 2, ' ');
    auto fits = a.mock.invoke("tool", local, "echo", "{" + padding + "}");
    EXPECT_TRUE(fits.ok) << fits.value;
    auto text = a.mock.invoke("tool", local, "echo", "{ " + padding + "}");
    EXPECT_EQ(text.value, "Command echo: arguments larger than 65536 bytes");
    // Raw byte arguments are held to the same limit, one byte over here.
    auto bytes = a.mock.invoke_bytes("tool", local, "echo",
                                     std::vector<uint8_t>(fw::MAX_CALL_ARGUMENTS + 1, 0));
    EXPECT_EQ(bytes.value, "Command echo: arguments larger than 65536 bytes");

    // Who calls what is judged first: a caller without a grant learns nothing of the limit.
    auto remote = a.mock.invoke("tool", "https://talverin.de", "echo", "{ " + padding + "}");
    EXPECT_EQ(remote.value, "Command echo not allowed by ACL");
}

TEST(Framework, NavigationToAnUnparsableAddressIsBlocked) {
    BareApp a = bare_app();
    fw::WebviewWindowBuilder b = window(a.app.handle, "w");
    // The handler allows every address it is given, so a blocked navigation can only come from the
    // address failing to parse, here because of the space in the host.
    fw::set_navigation_handler(b, [](const fw::Url&) { return true; });
    ASSERT_TRUE(fw::build_webview_window(std::move(b)));
    EXPECT_TRUE(a.mock.navigation("w", "https://example.org/"));
    EXPECT_FALSE(a.mock.navigation("w", "https://exa mple.org/"));
}

TEST(Framework, WindowStartAddressIsTheSameForBothSpellingsOfALocalPage) {
    struct Case {
        fw::WindowUrl url;
        std::string expected;
    };
    const Case cases[] = {
        {fw::WindowUrl::local("update.html"), "marindel://localhost/update.html"},
        {fw::WindowUrl::local("/update.html"), "marindel://localhost/update.html"},
        {fw::WindowUrl::local("sub/page.html"), "marindel://localhost/sub/page.html"},
        {fw::WindowUrl::local(""), "marindel://localhost/"},
        {fw::WindowUrl{fw::WindowUrl::Kind::External, "https://example.org/app"},
         "https://example.org/app"},
    };
    // A leading slash on a local page is dropped, an empty page becomes the root, and an external
    // address passes through unchanged.
    for (const Case& c : cases) EXPECT_EQ(fw::window_start_url(c.url), c.expected) << c.url.value;

    // The mock starts its windows there too.
    BareApp a = bare_app();
    ASSERT_TRUE(fw::build_webview_window(
        fw::new_webview_window_builder(a.app.handle, "w", fw::WindowUrl::local("/index.html"))));
    EXPECT_EQ(a.mock.window("w")->url, "marindel://localhost/index.html");
}

TEST(Framework, AFailurePassesOnWholeAsAResultOfAnotherType) {
    auto parse = [](bool ok) -> fw::Result<int> {
        if (!ok)
            return fw::Error{"bad number: \"x\""};
        return 7;
    };
    auto describe = [&](bool ok) -> fw::Result<std::string> {
        fw::Result<int> n = parse(ok);
        // failure() carries the error text unchanged into a Result of another value type.
        if (!n)
            return n.failure();
        return std::to_string(n.value());
    };
    EXPECT_EQ(describe(true).value(), "7");
    fw::Result<std::string> failed = describe(false);
    ASSERT_FALSE(failed);
    EXPECT_EQ(failed.error(), "bad number: \"x\"");
    // A temporary gives its error up by move.
    fw::Status moved = parse(false).failure();
    EXPECT_EQ(moved.error(), "bad number: \"x\"");
}

TEST(Framework, BothBackendsNameAMissingOrTakenWindowAlike) {
    BareApp a = bare_app();
    ASSERT_TRUE(fw::build_webview_window(window(a.app.handle, "w")));
    fw::Window w = *fw::get_webview_window(a.app.handle, "w");
    EXPECT_FALSE(a.mock.close_request("w"));
    fw::Result<fw::PhysicalSize> size = fw::get_inner_size(w);
    ASSERT_FALSE(size);
    // The mock's error for a missing window must match the shared helper's text exactly.
    EXPECT_EQ(size.error(), fw::window_not_found("w").text);
    EXPECT_EQ(fw::window_not_found("w").text, "window `w` not found");
    EXPECT_EQ(fw::window_label_taken("w").text, "a window with label `w` already exists");
}

}  // namespace

// A window's page counts as busy from a call until its answer, whichever way the call ends:
// the backend lets the page of a hidden window go only when none is pending.
TEST(Framework, CallsInFlightLastUntilEveryCallOfTheWindowIsAnswered) {
    // A shared vector outlives the handler call, so held calls can be answered later, outside it.
    auto held = std::make_shared<std::vector<fw::InvokeCall>>();
    fw::AppBuilder builder = fw::create_app_builder();
    fw::set_invoke_handler(builder, [held](fw::InvokeCall& call) {
        if (call.command == "hold") {
            // The copy is stored without being resolved, which leaves the call pending for its
            // window.
            held->push_back(call);
            return true;
        }
        if (call.command != "echo")
            return false;
        fw::resolve_invoke(call, fw::json_string("now"));
        return true;
    });
    fw::AppContext context;
    for (const char* name : {"hold", "echo"}) {
        fw::CommandGrant grant;
        grant.window_label_patterns = {"tool"};
        context.allow_list.allowed_commands[name].push_back(grant);
    }
    fw::Result<fw::App> app = fw::build_app(std::move(builder), std::move(context));
    ASSERT_TRUE(app);
    fw::mock::MockRuntime& mock = fw::mock::runtime_of(app.value().handle);
    const std::string origin = "marindel://localhost";

    EXPECT_FALSE(mock.invoke("tool", origin, "hold", "{}", 50).answered);
    EXPECT_TRUE(mock.invoke("tool", origin, "echo", "{}").answered);
    // "other" has no grant, so its call is refused and never becomes pending.
    EXPECT_FALSE(mock.invoke("other", origin, "echo", "{}").ok);  // refused by the access check
    mock.drain();
    // Only the held "hold" call keeps "tool" busy; the answered "echo" call no longer counts.
    EXPECT_TRUE(mock.calls_in_flight("tool"));
    EXPECT_FALSE(mock.calls_in_flight("other"));

    ASSERT_EQ(held->size(), 1u);
    // Resolving the stored copy answers the held call. After the drain "tool" has no call left in
    // flight.
    fw::resolve_invoke(held->front(), fw::json_string("later"));
    mock.drain();
    EXPECT_FALSE(mock.calls_in_flight("tool"));
}
