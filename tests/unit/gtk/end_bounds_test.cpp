// The bounds of the process's end, each tried in a process of its own (a death test): a
// further end signal ends it at once, and the deadline ends an end that is held, whatever
// holds the thread that began it.
#include "framework/gtk/end_bounds.h"

#include <gtest/gtest.h>
#include <signal.h>
#include <unistd.h>

#include <chrono>
#include <functional>

namespace {

using namespace fw::gtk_backend;
using std::chrono::milliseconds;

constexpr milliseconds SHORT{200};
// Long enough that only something else can have ended the process in time, and short enough
// that a fault ends the test: the deadline then ends the process by the first signal.
constexpr milliseconds LONG{20000};

// The thread is held for good, as by a hung file system; signals handled meanwhile do not
// free it.
[[noreturn]] void held() {
    for (;;) ::pause();
}

TEST(EndBounds, EndTheProcessOnceAnEndHasBegun) {
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    struct Case {
        const char* what;
        std::function<void()> run;
        std::function<bool(int)> ended;
    };
    const Case cases[] = {
        {"a second signal, by that signal",
         [] {
             catch_end_signals(LONG);
             ::raise(SIGTERM);
             ::raise(SIGINT);
             held();
         },
         testing::KilledBySignal(SIGINT)},
        {"a signal after the program's own end",
         [] {
             catch_end_signals(LONG);
             begin_own_end(0);
             ::raise(SIGTERM);
             held();
         },
         testing::KilledBySignal(SIGTERM)},
        {"a signal's end held: the deadline, by that signal",
         [] {
             catch_end_signals(SHORT);
             ::raise(SIGTERM);
             held();
         },
         testing::KilledBySignal(SIGTERM)},
        {"the program's own end held: the deadline, never status 0",
         [] {
             catch_end_signals(SHORT);
             begin_own_end(0);
             held();
         },
         testing::ExitedWithCode(1)},
        {"the program's own end held: the deadline, with the status it asked for",
         [] {
             catch_end_signals(SHORT);
             begin_own_end(3);
             held();
         },
         testing::ExitedWithCode(3)},
        {"an end begun before the signals are caught: the deadline all the same",
         [] {
             begin_own_end(0);
             catch_end_signals(SHORT);
             held();
         },
         testing::ExitedWithCode(1)},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        EXPECT_EXIT(c.run(), c.ended, "");
    }
}

// The first signal ends nothing by itself: it is handed on, as its number, to the event loop.
TEST(EndBounds, HandsTheFirstSignalToTheLoop) {
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    auto run = [] {
        int descriptor = catch_end_signals(LONG);
        if (descriptor < 0)
            ::_exit(10);
        ::raise(SIGINT);
        unsigned char signal = 0;
        if (::read(descriptor, &signal, 1) != 1)
            ::_exit(11);
        ::_exit(signal == SIGINT ? 0 : 12);
    };
    EXPECT_EXIT(run(), testing::ExitedWithCode(0), "");
}

}  // namespace
