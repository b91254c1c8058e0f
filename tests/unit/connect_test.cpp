// connect and the main window: create, re-show, the menu language, the connect lock and the
// launcher coming forward on failure.
#include "desktop/connect.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <condition_variable>
#include <mutex>
#include <stdexcept>
#include <system_error>
#include <thread>

#include "app_fixture.h"
#include "config/window_labels.h"
#include "desktop/connect_lock.h"
#include "desktop/main_window.h"
#include "desktop/service_scripts.h"
#include "framework/tasks.h"

namespace labels = config::labels;

namespace {

using testing_support::LanguageFile;
using testing_support::refuse_thread;
using testing_support::StartedApp;

// The page main is expected to load: the service origin followed by /app.
const std::string APP_PAGE = std::string(TALVERIN_SERVICE_ORIGIN) + "/app";

// Invokes connect as the launcher page would. The result tells whether an answer came, whether it
// was ok, and its value or error text.
fw::mock::InvokeResult connect(StartedApp& s, const std::string& args) {
    return s.call(labels::LAUNCHER, "connect", args);
}

// Flattens the first submenu into its title, then id=text for each item and --- for each
// separator, so a whole menu compares as one vector.
std::vector<std::string> menu_texts(const fw::mock::MockWindow& w) {
    std::vector<std::string> texts;
    const fw::Submenu& help = w.options.menu->submenus.at(0);
    texts.push_back(help.title);
    for (const fw::MenuEntry& e : help.entries) {
        if (auto item = std::get_if<fw::MenuItem>(&e)) {
            texts.push_back(item->id + "=" + item->text);
        } else {
            texts.push_back("---");
        }
    }
    return texts;
}

size_t count(const std::vector<std::string>& ops, const std::string& op) {
    return std::count(ops.begin(), ops.end(), op);
}

TEST(Connect, FirstCallCreatesMainWithMenuScriptsAndHooks) {
    LanguageFile none;
    StartedApp s;
    // No language file is stored, so the French menu and the fifth script can only come from the
    // argument.
    auto r = connect(s, R"({"language":"fr"})");
    ASSERT_TRUE(r.answered);
    ASSERT_TRUE(r.ok) << r.value;
    EXPECT_EQ(r.value, "null");

    auto main = s.mock.window(labels::MAIN);
    ASSERT_TRUE(main);
    EXPECT_EQ(main->url, APP_PAGE);
    EXPECT_EQ(main->options.title, TALVERIN_PRODUCT_NAME " \u00B7 v" TALVERIN_DESKTOP_VERSION);
    EXPECT_EQ(main->options.inner_size->width, 1180);
    EXPECT_EQ(main->options.inner_size->height, 820);
    EXPECT_EQ(main->options.min_inner_size->width, 420);
    EXPECT_EQ(main->options.min_inner_size->height, 560);
    EXPECT_TRUE(main->visible);
    EXPECT_FALSE(main->options.parent);
    EXPECT_FALSE(main->options.closable_by_page);
    // The one window on a remote service finds its way back to it and takes the reload keys.
    EXPECT_TRUE(main->options.retries_start_page);
    EXPECT_TRUE(main->options.reload_keys);
    EXPECT_EQ(menu_texts(*main),
              (std::vector<std::string>{"Aide", "support=Assistance", "---",
                                        "about=\u00C0 propos de " TALVERIN_PRODUCT_NAME}));
    // Four fixed scripts come first, then the language script. The next test shows it is left out,
    // giving four scripts, when neither the argument nor a stored file gives a language.
    ASSERT_EQ(main->options.initialization_scripts.size(), 5u);
    EXPECT_EQ(main->options.initialization_scripts[0], desktop::CLIENT_METADATA_SCRIPT);
    EXPECT_EQ(main->options.initialization_scripts[1], desktop::INSTALL_CONTROLS_SCRIPT);
    EXPECT_EQ(main->options.initialization_scripts[2], desktop::DESKTOP_VERSION_SCRIPT);
    EXPECT_EQ(main->options.initialization_scripts[3], desktop::TRANSLATION_BOUNDS_SCRIPT);
    EXPECT_EQ(main->options.initialization_scripts[4], desktop::language_init_script("fr"));
    EXPECT_NE(main->options.initialization_scripts[4].find("'fr'"), std::string::npos);
    EXPECT_TRUE(main->options.on_navigation);
    EXPECT_TRUE(main->options.on_new_window);
    EXPECT_TRUE(main->options.on_page_load);
    EXPECT_TRUE(main->options.on_menu_event);

    auto ops = s.mock.operations();
    auto build = std::find(ops.begin(), ops.end(), "build main");
    ASSERT_NE(build, ops.end());
    // Searching from the build onward checks that the launcher is hidden only after main exists.
    EXPECT_NE(std::find(build, ops.end(), "hide launcher"), ops.end());
    EXPECT_EQ(count(ops, "show launcher"), 0u) << "success never shows the launcher";
}

TEST(Connect, MenuLanguageComesFromArgumentThenStoredFileThenEnglish) {
    struct Case {
        const char* name;
        std::optional<std::string> stored;
        std::string args;
        std::vector<std::string> menu;
        size_t scripts;
    };
    const Case cases[] = {
        {"none stored, none given",
         std::nullopt,
         "{}",
         {"Help", "support=Support", "---", "about=About " TALVERIN_PRODUCT_NAME},
         4},
        {"null means none given",
         "it",
         R"({"language":null})",
         {"Aiuto", "support=Assistenza", "---", "about=Informazioni su " TALVERIN_PRODUCT_NAME},
         5},
        {"given wins over stored",
         "it",
         R"({"language":"de"})",
         {"Hilfe", "support=Support", "---", "about=\u00DCber " TALVERIN_PRODUCT_NAME},
         5},
    };
    // Each case gets its own LanguageFile and StartedApp, so a stored code from one case cannot
    // reach the next.
    for (const Case& c : cases) {
        // The file is in place before the app starts and connect reads it. The optional lets both
        // constructors share one scope.
        std::optional<LanguageFile> file;
        if (c.stored)
            file.emplace(*c.stored);
        else
            file.emplace();
        StartedApp s;
        auto r = connect(s, c.args);
        ASSERT_TRUE(r.ok) << c.name << ": " << r.value;
        auto main = s.mock.window(labels::MAIN);
        ASSERT_TRUE(main) << c.name;
        EXPECT_EQ(menu_texts(*main), c.menu) << c.name;
        EXPECT_EQ(main->options.initialization_scripts.size(), c.scripts) << c.name;
    }
}

TEST(Connect, SecondCallReshowsAndReloadsMainKeepingItsMenu) {
    LanguageFile none;
    StartedApp s;
    ASSERT_TRUE(connect(s, R"({"language":"ru"})").ok);
    ASSERT_TRUE(fw::hide_window(*fw::get_webview_window(s.app.handle, labels::MAIN)));
    ASSERT_TRUE(fw::show_window(*fw::get_webview_window(s.app.handle, labels::LAUNCHER)));
    s.mock.drain();

    auto r = connect(s, R"({"language":"en"})");
    ASSERT_TRUE(r.ok) << r.value;

    auto main = s.mock.window(labels::MAIN);
    EXPECT_TRUE(main->visible);
    EXPECT_TRUE(main->focused);
    // Counts navigations after creation: the second call reloaded main once.
    EXPECT_EQ(main->navigations, 1);
    EXPECT_EQ(main->url, APP_PAGE);
    // The menu keeps the ru language of the first call although this call passed en, because a
    // re-show does not rebuild the menu.
    EXPECT_EQ(menu_texts(*main).at(0), "\u0421\u043F\u0440\u0430\u0432\u043A\u0430");
    EXPECT_FALSE(s.mock.window(labels::LAUNCHER)->visible);

    auto ops = s.mock.operations();
    // Everything after the test's own show of the launcher belongs to the second connect: hide the
    // launcher, then show, focus and navigate main, with no second build.
    auto tail = std::find(ops.begin(), ops.end(), "show launcher");
    std::vector<std::string> after(tail + 1, ops.end());
    EXPECT_EQ(after, (std::vector<std::string>{"hide launcher", "show main", "focus main",
                                               "navigate main"}));
    EXPECT_EQ(count(ops, "build main"), 1u);
}

TEST(Connect, UnsupportedLanguageFailsOnBothPathsAndShowsTheLauncher) {
    LanguageFile none;
    StartedApp s;
    // Codes are matched case-sensitively: EN is refused though en is accepted. Even on first
    // creation the failure brings the launcher forward.
    auto first = connect(s, R"({"language":"EN"})");
    EXPECT_FALSE(first.ok);
    EXPECT_EQ(first.value, "Unsupported language");
    EXPECT_FALSE(s.mock.window(labels::MAIN));
    auto launcher = s.mock.window(labels::LAUNCHER);
    EXPECT_TRUE(launcher->visible);
    EXPECT_TRUE(launcher->focused);

    ASSERT_TRUE(connect(s, R"({"language":"en"})").ok);
    auto ops_before = s.mock.operations();
    auto again = connect(s, R"({"language":"pt"})");
    EXPECT_EQ(again.value, "Unsupported language");
    auto ops = s.mock.operations();
    // Keeps only the operations added by the failing call, by skipping the earlier log length.
    std::vector<std::string> added(ops.begin() + ops_before.size(), ops.end());
    EXPECT_EQ(added, (std::vector<std::string>{"show launcher", "focus launcher"}))
        << "main is neither shown nor navigated";
}

TEST(Connect, FailedWindowOperationRejectsWithItsTextAfterShowingTheLauncher) {
    LanguageFile none;
    StartedApp s;
    // Only the next build of main fails, and connect passes this text through as its rejection.
    s.mock.fail_next("build", labels::MAIN, "the engine refused the window");
    auto r = connect(s, "{}");
    EXPECT_FALSE(r.ok);
    EXPECT_EQ(r.value, "the engine refused the window");
    auto ops = s.mock.operations();
    auto show = std::find(ops.begin(), ops.end(), "show launcher");
    ASSERT_NE(show, ops.end());
    EXPECT_EQ(*(show + 1), "focus launcher");

    // The lock was released: the next attempt gets through.
    EXPECT_TRUE(connect(s, "{}").ok);
    EXPECT_TRUE(s.mock.window(labels::MAIN));
}

TEST(Connect, FailureWithoutLauncherStillRejects) {
    LanguageFile none;
    StartedApp s;
    // With no main, closing the launcher ends the program in the mock, so the failure path below
    // has no launcher to bring forward and must still answer.
    ASSERT_FALSE(s.mock.close_request(labels::LAUNCHER));  // no main yet: the program "ends"
    auto r = connect(s, R"({"language":"xx"})");
    EXPECT_EQ(r.value, "Unsupported language");
}

TEST(Connect, PoisonedLockRejectsEveryLaterCall) {
    LanguageFile none;
    StartedApp s;
    // Throwing while the guard is held on another thread poisons the managed lock, the same way a
    // connect body that fails inside would.
    auto& lock = fw::get_managed_state<desktop::ConnectLock>(s.app.handle);
    std::thread([&] {
        try {
            auto guard = lock.mutex.lock();
            throw std::runtime_error("a connect body failed");
        } catch (const std::runtime_error&) {
        }
    }).join();

    // Two attempts show the poisoning lasts: every call is refused, and none touches main or hides
    // the launcher.
    for (int attempt = 0; attempt < 2; ++attempt) {
        auto r = connect(s, R"({"language":"en"})");
        EXPECT_FALSE(r.ok);
        EXPECT_EQ(r.value, "poisoned lock: another task failed inside");
    }
    EXPECT_FALSE(s.mock.window(labels::MAIN));
    EXPECT_TRUE(s.mock.window(labels::LAUNCHER)->visible);
}

// The lock serializes the two bodies, so one builds main and the other finds it and reloads it.
TEST(Connect, ConcurrentCallsCreateOneMainAndReloadItOnce) {
    LanguageFile none;
    StartedApp s;
    fw::mock::InvokeResult a, b;
    std::thread first([&] { a = connect(s, R"({"language":"de"})"); });
    std::thread second([&] { b = connect(s, R"({"language":"de"})"); });
    first.join();
    second.join();
    EXPECT_TRUE(a.ok) << a.value;
    EXPECT_TRUE(b.ok) << b.value;
    auto ops = s.mock.operations();
    EXPECT_EQ(count(ops, "build main"), 1u);
    EXPECT_EQ(count(ops, "navigate main"), 1u);
    // The second body ran after the first had finished: its window operations follow.
    auto build = std::find(ops.begin(), ops.end(), "build main");
    auto navigate = std::find(ops.begin(), ops.end(), "navigate main");
    // Both iterators point into the same vector, so comparing them compares positions in the log.
    EXPECT_LT(build, navigate);
}

// Calls connect with add-ons of the test's own and waits for the answer.
fw::InvokeAnswer connect_with(StartedApp& s, const desktop::MainWindowAddOns& add_ons) {
    // Shared with the responder, so the answer can be delivered from any thread while this
    // function waits. The mutex guards the answer, and the condition variable wakes the waiter.
    struct Slot {
        std::mutex mutex;
        std::condition_variable arrived;
        std::optional<fw::InvokeAnswer> answer;
    };
    auto slot = std::make_shared<Slot>();
    auto responder = std::make_shared<fw::InvokeResponder>();
    responder->deliver = [slot](fw::InvokeAnswer a) {
        std::lock_guard<std::mutex> lock(slot->mutex);
        slot->answer = std::move(a);
        slot->arrived.notify_all();
    };
    // The call comes from the launcher page at the local origin, and the responder is its only way
    // back.
    fw::InvokeCall call{"connect",        R"({"language":"en"})", s.app.handle,
                        labels::LAUNCHER, labels::LAUNCHER,       testing_support::LOCAL_ORIGIN,
                        responder};
    desktop::connect_command(call, add_ons);
    std::unique_lock<std::mutex> lock(slot->mutex);
    // Waits at most five seconds. A missing answer becomes a text no expectation matches, instead
    // of a hung test.
    if (!slot->arrived.wait_for(lock, std::chrono::seconds(5),
                                [&] { return slot->answer.has_value(); }))
        return fw::Error{"(no answer)"};
    return *slot->answer;
}

// Show must come before focus in the log, and the launcher must end up visible.
void expect_launcher_brought_forward(StartedApp& s) {
    auto ops = s.mock.operations();
    auto shown = std::find(ops.begin(), ops.end(), "show launcher");
    auto focused = std::find(ops.begin(), ops.end(), "focus launcher");
    ASSERT_NE(shown, ops.end());
    ASSERT_NE(focused, ops.end());
    EXPECT_LT(shown, focused);
    EXPECT_TRUE(s.mock.window(labels::LAUNCHER)->visible);
}

TEST(Connect, BodyEndingAbnormallyRejectsShowsTheLauncherAndPoisonsTheLock) {
    LanguageFile none;
    StartedApp s;
    desktop::MainWindowAddOns exploding;
    // Throwing inside the body makes connect answer with the task-panicked text and leaves the
    // lock poisoned for the next call.
    exploding.create_status_window = [](const fw::AppHandle&, const fw::Window&) -> fw::Status {
        throw std::runtime_error("status window exploded");
    };
    fw::InvokeAnswer r = connect_with(s, exploding);
    ASSERT_FALSE(r.ok());
    EXPECT_EQ(r.error(), "task panicked: status window exploded");
    expect_launcher_brought_forward(s);

    auto next = connect(s, R"({"language":"en"})");
    EXPECT_FALSE(next.ok);
    EXPECT_EQ(next.value, "poisoned lock: another task failed inside");
}

TEST(Connect, WorkerThatCannotStartStillAnswersOnce) {
    LanguageFile none;
    StartedApp s;
    // Makes starting the worker fail. The starter is reset right after, so the retry below gets
    // real threads.
    fw::set_blocking_thread_starter(refuse_thread);
    auto r = connect(s, R"({"language":"en"})");
    fw::set_blocking_thread_starter(nullptr);
    ASSERT_TRUE(r.answered);
    EXPECT_FALSE(r.ok);
    // rfind at position 0 checks only that the text starts with this prefix.
    EXPECT_EQ(r.value.rfind("failed to spawn thread: ", 0), 0u) << r.value;
    EXPECT_FALSE(s.mock.window(labels::MAIN));
    expect_launcher_brought_forward(s);

    // The next attempt, with threads available again, opens main.
    auto again = connect(s, R"({"language":"en"})");
    EXPECT_TRUE(again.ok) << again.value;
    EXPECT_TRUE(s.mock.window(labels::MAIN));
}

TEST(LanguageScript, HoldsOnlyOneOfTheSixCodes) {
    EXPECT_NE(desktop::language_init_script("de").find("'de'"), std::string::npos);
    EXPECT_EQ(desktop::language_init_script("de").find("@LANGUAGE_CODE@"), std::string::npos);
    // An input that is not one of the supported codes gives an empty script, so its quotes never
    // reach the page.
    EXPECT_EQ(desktop::language_init_script("x');alert(1);('"), "");
}

}  // namespace
