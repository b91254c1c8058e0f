// The About window and its commands: show or create, the title, the hooks, about_info,
// close_about and open_about_link, on the mock backend.
#include "desktop/about_window.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <system_error>
#include <thread>

#include "app_fixture.h"
#include "config/product.h"
#include "config/window_labels.h"
#include "fake_browser.h"
#include "framework/tasks.h"

namespace labels = config::labels;

namespace {

using testing_support::LanguageFile;
using testing_support::refuse_thread;
using testing_support::StartedApp;

// The address the About window loads; the navigation checks below vary this exact text.
const std::string ABOUT_PAGE = "marindel://localhost/about.html";

// Main made the way the program makes it, with its Help menu.
void open_main(StartedApp& s) {
    // Calling connect from the launcher is what brings up main; the About window is owned by main
    // and its menu events come from main, so most tests need this first.
    auto r = s.call(labels::LAUNCHER, "connect", "{}");
    ASSERT_TRUE(r.ok) << r.value;
}

// The About window is built on a thread of its own; waits for it to exist.
std::optional<fw::mock::MockWindow> wait_for_about(StartedApp& s, int wait_ms = 3000) {
    // Polls every 10 ms until the deadline, so the default 3000 ms allows about 300 tries; each
    // try drains the mock's queued work first so a window built on the other thread becomes
    // visible.
    auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(wait_ms);
    while (std::chrono::steady_clock::now() < deadline) {
        s.mock.drain();
        if (auto about = s.mock.window(labels::ABOUT))
            return about;
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    return std::nullopt;
}

// Counts exact matches only, so "build about" does not count "build about2" or any other text that
// merely starts the same.
size_t count(const std::vector<std::string>& ops, const std::string& op) {
    return std::count(ops.begin(), ops.end(), op);
}

// Only the six known codes, matched exactly and case-sensitively, change the title; "pt" and "DE"
// fall back to the English one, the same as having no language at all.
TEST(AboutWindow, TitleFollowsTheStoredLanguageOnly) {
    const struct {
        std::optional<std::string> language;
        const char* title;
    } cases[] = {
        {std::nullopt, "About " TALVERIN_PRODUCT_NAME},
        {"en", "About " TALVERIN_PRODUCT_NAME},
        {"de", "\u00DCber " TALVERIN_PRODUCT_NAME},
        {"fr", "\u00C0 propos de " TALVERIN_PRODUCT_NAME},
        {"es", "Acerca de " TALVERIN_PRODUCT_NAME},
        {"it", "Informazioni su " TALVERIN_PRODUCT_NAME},
        {"ru",
         "\u041E \u043F\u0440\u043E\u0433\u0440\u0430\u043C\u043C\u0435 " TALVERIN_PRODUCT_NAME},
        {"pt", "About " TALVERIN_PRODUCT_NAME},
        {"DE", "About " TALVERIN_PRODUCT_NAME},
    };
    for (const auto& c : cases) {
        // The language, or "none", is printed when a case fails, so the failing row can be told
        // apart.
        EXPECT_EQ(desktop::about_window_title(c.language), c.title) << c.language.value_or("none");
    }
}

TEST(AboutWindow, MenuItemCreatesItOwnedByMainWithItsSizeAndHooks) {
    // The language file is written before the menu event because the title is read when the window
    // is built.
    LanguageFile fr("fr");
    StartedApp s;
    open_main(s);
    s.mock.menu_event(labels::MAIN, "about");
    auto about = wait_for_about(s);
    ASSERT_TRUE(about);
    EXPECT_EQ(about->url, ABOUT_PAGE);
    EXPECT_EQ(about->options.title, "\u00C0 propos de " TALVERIN_PRODUCT_NAME);
    ASSERT_TRUE(about->options.inner_size && about->options.min_inner_size);
    // The window starts at 520 by 460 and may shrink to no less than 420 by 380.
    EXPECT_EQ(about->options.inner_size->width, 520);
    EXPECT_EQ(about->options.inner_size->height, 460);
    EXPECT_EQ(about->options.min_inner_size->width, 420);
    EXPECT_EQ(about->options.min_inner_size->height, 380);
    EXPECT_TRUE(about->options.centered);
    EXPECT_EQ(about->options.parent, std::optional<std::string>(labels::MAIN));
    // Every other option as the framework has it: shown, resizable, decorated.
    EXPECT_TRUE(about->visible);
    EXPECT_TRUE(about->options.resizable);
    EXPECT_TRUE(about->options.decorations);
    EXPECT_FALSE(about->options.skip_taskbar);
    EXPECT_FALSE(about->options.menu);
    EXPECT_TRUE(about->options.initialization_scripts.empty());
    EXPECT_FALSE(about->options.retries_start_page);
    EXPECT_FALSE(about->options.reload_keys);

    // Its own page only, and no new window of any kind.
    EXPECT_TRUE(s.mock.navigation(labels::ABOUT, ABOUT_PAGE + "?x=1#y"));
    EXPECT_FALSE(s.mock.navigation(labels::ABOUT, ABOUT_PAGE + "/"));
    EXPECT_FALSE(s.mock.navigation(labels::ABOUT, "marindel://localhost/About.html"));
    EXPECT_FALSE(s.mock.navigation(labels::ABOUT, "marindel://localhost/index.html"));
    EXPECT_FALSE(s.mock.navigation(labels::ABOUT, testing_support::SERVICE + "/app"));
    // The record of opened addresses is cleared so the empty check below sees only what the
    // new-window request might have opened.
    testing_support::forget_opened_urls();
    const auto windows = s.mock.window_labels();
    // A request from the page for a new window adds no window and opens nothing outside; the list
    // of labels must be unchanged.
    s.mock.new_window(labels::ABOUT, "https://example.org/");
    EXPECT_EQ(s.mock.window_labels(), windows);
    EXPECT_TRUE(testing_support::opened_urls(0, 300).empty());
}

// With no language file at all, the title is the English one.
TEST(AboutWindow, NoStoredLanguageGivesTheEnglishTitle) {
    LanguageFile none;
    StartedApp s;
    open_main(s);
    s.mock.menu_event(labels::MAIN, "about");
    auto about = wait_for_about(s);
    ASSERT_TRUE(about);
    EXPECT_EQ(about->options.title, "About " TALVERIN_PRODUCT_NAME);
}

// A second request while the window exists is stored in Russian, yet the title stays German, which
// shows the window is shown and focused again and not rebuilt.
TEST(AboutWindow, AnExistingWindowIsShownAndFocusedNotMadeAgain) {
    LanguageFile de("de");
    StartedApp s;
    open_main(s);
    s.mock.menu_event(labels::MAIN, "about");
    ASSERT_TRUE(wait_for_about(s));
    // Hiding About and focusing main first makes the later show and focus real changes that the
    // mock can report.
    ASSERT_TRUE(fw::hide_window(*fw::get_webview_window(s.app.handle, labels::ABOUT)));
    ASSERT_TRUE(fw::focus_window(*fw::get_webview_window(s.app.handle, labels::MAIN)));
    s.mock.drain();

    LanguageFile ru("ru");
    s.mock.menu_event(labels::MAIN, "about");
    // The second request is not awaited by any call, so the test waits a moment and drains before
    // it reads the state.
    std::this_thread::sleep_for(std::chrono::milliseconds(200));
    s.mock.drain();
    auto about = s.mock.window(labels::ABOUT);
    ASSERT_TRUE(about);
    EXPECT_TRUE(about->visible);
    EXPECT_TRUE(about->focused);
    // The title stays as it was made.
    EXPECT_EQ(about->options.title, "\u00DCber " TALVERIN_PRODUCT_NAME);
    auto ops = s.mock.operations();
    // One build in all, and a focus that comes after the show in the recorded order.
    EXPECT_EQ(count(ops, "build about"), 1u);
    auto show = std::find(ops.begin(), ops.end(), "show about");
    ASSERT_NE(show, ops.end());
    EXPECT_NE(std::find(show, ops.end(), "focus about"), ops.end());
}

// A failing show must not stop the focus that follows or lead to a second build.
TEST(AboutWindow, ShowOrFocusFailuresAreIgnored) {
    LanguageFile none;
    StartedApp s;
    open_main(s);
    s.mock.menu_event(labels::MAIN, "about");
    ASSERT_TRUE(wait_for_about(s));
    // fail_next makes the next show of About fail with the given text.
    s.mock.fail_next("show", labels::ABOUT, "gone");
    s.mock.menu_event(labels::MAIN, "about");
    s.mock.drain();
    auto ops = s.mock.operations();
    EXPECT_NE(std::find(ops.begin(), ops.end(), "focus about"), ops.end());
    EXPECT_EQ(count(ops, "build about"), 1u);
}

// create_about_window called directly does nothing while main is missing, and a failed build
// leaves nothing behind that would block the next try.
TEST(AboutWindow, NothingWithoutMainOrWhenTheBuildFails) {
    LanguageFile none;
    StartedApp s;
    // Each check follows the call with no wait, so the call does its work before it returns.
    desktop::create_about_window(fw::clone_app_handle(s.app.handle));
    EXPECT_FALSE(s.mock.window(labels::ABOUT)) << "no About window without main";

    open_main(s);
    s.mock.fail_next("build", labels::ABOUT, "no display");
    desktop::create_about_window(fw::clone_app_handle(s.app.handle));
    EXPECT_FALSE(s.mock.window(labels::ABOUT));
    // The next request tries again.
    s.mock.menu_event(labels::MAIN, "about");
    EXPECT_TRUE(wait_for_about(s));
}

// Two threads ask at the same time, before either window exists; only one About window may result.
TEST(AboutWindow, TwoRequestsBeforeTheFirstIsBuiltMakeOneWindow) {
    LanguageFile none;
    StartedApp s;
    open_main(s);
    std::thread first([&] { desktop::show_about_window(s.app.handle); });
    std::thread second([&] { desktop::show_about_window(s.app.handle); });
    first.join();
    second.join();
    ASSERT_TRUE(wait_for_about(s));
    // After the first window appears, the test waits and drains once more so that a second build,
    // if there were one, would show in the labels.
    std::this_thread::sleep_for(std::chrono::milliseconds(200));
    s.mock.drain();
    auto labels_now = s.mock.window_labels();
    EXPECT_EQ(std::count(labels_now.begin(), labels_now.end(), labels::ABOUT), 1);
}

// The same running app answers every case, so a changed file must change the answer: the stored
// language is read on each call and is not cached at start.
TEST(AboutCommands, InfoAnswersTheVersionAndTheStoredLanguageReadAnew) {
    StartedApp s;
    const std::string version = TALVERIN_DESKTOP_VERSION;
    const struct {
        std::optional<std::string> file;
        std::string language;
    } cases[] = {
        {"de", "\"de\""},
        {" ru\n", "\"ru\""},
        {std::nullopt, "null"},
        {"", "null"},
        {"pt", "null"},
        {"EN", "null"},
        {std::string("\xff\xfe", 2), "null"},
    };
    for (const auto& c : cases) {
        // Each case's file lives only for its loop pass and is removed when the optional is
        // destroyed; the default constructor deletes any file left behind.
        std::optional<LanguageFile> file;
        if (c.file)
            file.emplace(*c.file);
        else
            file.emplace();
        auto r = s.call(labels::ABOUT, "about_info");
        ASSERT_TRUE(r.ok) << r.value;
        // Surrounding blanks and a newline are trimmed, while an empty file, an unknown code,
        // upper case or bytes that are not UTF-8 all give null; the keys come as language, then
        // version.
        EXPECT_EQ(r.value, "{\"language\":" + c.language + ",\"version\":\"" + version + "\"}")
            << c.file.value_or("no file");
    }
}

// close_about answers null whether or not there was a window to close, and closing About leaves
// main open and sets no exit code.
TEST(AboutCommands, CloseAboutClosesTheCallingWindowAndAlwaysAnswersNull) {
    LanguageFile none;
    StartedApp s;
    open_main(s);
    // No window to close: the close fails, the answer is null all the same.
    auto failed = s.call(labels::ABOUT, "close_about");
    EXPECT_TRUE(failed.ok);
    EXPECT_EQ(failed.value, "null");

    s.mock.menu_event(labels::MAIN, "about");
    ASSERT_TRUE(wait_for_about(s));

    auto closed = s.call(labels::ABOUT, "close_about");
    EXPECT_TRUE(closed.ok);
    EXPECT_EQ(closed.value, "null");
    s.mock.drain();
    EXPECT_FALSE(s.mock.window(labels::ABOUT)) << "the close policy lets about close";
    EXPECT_TRUE(s.mock.window(labels::MAIN));
    EXPECT_FALSE(s.mock.exit_code());
}

// Only the three exact lowercase targets open anything; other case, blanks, an empty name or a
// whole address give "Unknown link", and a missing key fails while the arguments are read.
TEST(AboutCommands, OpenAboutLinkOpensTheThreeAddressesAndNothingElse) {
    StartedApp s;
    const struct {
        const char* args;
        bool ok;
        std::string answer;
        std::optional<std::string> opened;
    } cases[] = {
        {R"({"target":"website"})", true, "null", std::string(config::MAKER_SITE_URL)},
        {R"({"target":"support"})", true, "null", std::string(config::MAKER_CONTACT_URL)},
        {R"({"target":"facebook"})", true, "null", std::string(config::MAKER_SOCIAL_URL)},
        {R"({"target":"Website"})", false, "Unknown link", std::nullopt},
        {R"({"target":"SUPPORT"})", false, "Unknown link", std::nullopt},
        {R"({"target":""})", false, "Unknown link", std::nullopt},
        {R"({"target":"support "})", false, "Unknown link", std::nullopt},
        {R"({"target":"https://example.org/"})", false, "Unknown link", std::nullopt},
        {R"({})", false,
         "invalid args `target` for command `open_about_link`: command open_about_link missing "
         "required key target",
         std::nullopt},
    };
    for (const auto& c : cases) {
        // Clearing the record before each case keeps one case's opening out of the next case's
        // list.
        testing_support::forget_opened_urls();
        auto r = s.call(labels::ABOUT, "open_about_link", c.args);
        ASSERT_TRUE(r.answered) << c.args;
        EXPECT_EQ(r.ok, c.ok) << c.args;
        EXPECT_EQ(r.value, c.answer) << c.args;
        // When an opening is expected, the test allows up to 3000 to see it; when none is, a short
        // 300 is enough to catch a stray one.
        auto opened = testing_support::opened_urls(c.opened ? 1 : 0, c.opened ? 3000 : 300);
        EXPECT_EQ(opened,
                  c.opened ? std::vector<std::string>{*c.opened} : std::vector<std::string>{})
            << c.args;
    }
    // A number where text is expected also fails while the arguments are read; rfind at position 0
    // tests only that the answer starts with the prefix.
    auto not_text = s.call(labels::ABOUT, "open_about_link", R"({"target":1})");
    EXPECT_FALSE(not_text.ok);
    EXPECT_EQ(not_text.value.rfind("invalid args `target` for command `open_about_link`", 0), 0u)
        << not_text.value;
}

// The Help menu's support item and the page's support link must open one and the same fixed
// address.
TEST(AboutCommands, SupportMenuItemOpensTheSameAddressAsTheSupportLink) {
    LanguageFile none;
    StartedApp s;
    open_main(s);
    testing_support::forget_opened_urls();
    s.mock.menu_event(labels::MAIN, "support");
    auto from_menu = testing_support::opened_urls(1);
    testing_support::forget_opened_urls();
    ASSERT_TRUE(s.call(labels::ABOUT, "open_about_link", R"({"target":"support"})").ok);
    auto from_page = testing_support::opened_urls(1);
    ASSERT_EQ(from_menu.size(), 1u);
    EXPECT_EQ(from_menu, from_page);
    EXPECT_EQ(from_menu[0], "https://ostravane.de/site/contact");
}

TEST(AboutWindowDeathTest, AThreadThatCannotStartEndsTheProgramWith101) {
    // The mock runs a thread of its own: re-run the program for the child instead of forking.
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    // The thread starter that refuses is set inside the child's statement, so only the child has
    // threads refused.
    StartedApp s;
    EXPECT_EXIT(
        {
            fw::set_blocking_thread_starter(refuse_thread);
            desktop::show_about_window(s.app.handle);
        },
        testing::ExitedWithCode(101),
        "fatal: the About window's thread failed: failed to spawn thread: ");
}

}  // namespace
