// The bounds of the process's end, each tried in a process of its own (a death test): end
// signals within the grace of the end's beginning are the same request, one after it ends the
// process at once, the deadline ends an end that is held, whatever holds the thread that
// began it, and an end signal ignored as the process started stays ignored.
#include "framework/gtk/end_bounds.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <unistd.h>

#include <chrono>
#include <functional>
#include <thread>

namespace {

using namespace fw::gtk_backend;
using std::chrono::milliseconds;

constexpr milliseconds SHORT{200};
// Long enough that only something else can have ended the process in time, and short enough
// that a fault ends the test: the deadline then ends the process by the first signal.
constexpr milliseconds LONG{20000};
// A grace that a test waits out, and one that nothing in a test outlasts.
constexpr milliseconds BRIEF_GRACE{50};
constexpr milliseconds LONG_GRACE{20000};

// The thread is held for good, as by a hung file system; signals handled meanwhile do not
// free it.
[[noreturn]] void held() {
    for (;;) ::pause();
}

// Past a grace of BRIEF_GRACE.
void wait_out_the_grace() {
    std::this_thread::sleep_for(BRIEF_GRACE * 4);
}

TEST(EndBounds, EndTheProcessOnceAnEndHasBegun) {
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    struct Case {
        const char* what;
        std::function<void()> run;
        std::function<bool(int)> ended;
    };
    const Case cases[] = {
        {"a second signal after the grace, by that signal",
         [] {
             catch_end_signals(LONG, BRIEF_GRACE);
             ::raise(SIGTERM);
             wait_out_the_grace();
             ::raise(SIGINT);
             held();
         },
         testing::KilledBySignal(SIGINT)},
        {"signals within the grace are the first's request: the deadline, by the first",
         [] {
             catch_end_signals(SHORT, LONG_GRACE);
             ::raise(SIGTERM);
             ::raise(SIGHUP);
             ::raise(SIGHUP);
             held();
         },
         testing::KilledBySignal(SIGTERM)},
        {"a signal after the program's own end and its grace, by that signal",
         [] {
             catch_end_signals(LONG, BRIEF_GRACE);
             begin_own_end(0);
             wait_out_the_grace();
             ::raise(SIGTERM);
             held();
         },
         testing::KilledBySignal(SIGTERM)},
        {"a signal within the grace of the program's own end: the deadline, by that signal",
         [] {
             catch_end_signals(SHORT, LONG_GRACE);
             begin_own_end(0);
             ::raise(SIGHUP);
             ::raise(SIGTERM);
             held();
         },
         testing::KilledBySignal(SIGHUP)},
        {"a signal's end held: the deadline, by that signal",
         [] {
             catch_end_signals(SHORT, BRIEF_GRACE);
             ::raise(SIGTERM);
             held();
         },
         testing::KilledBySignal(SIGTERM)},
        {"the program's own end held: the deadline, never status 0",
         [] {
             catch_end_signals(SHORT, BRIEF_GRACE);
             begin_own_end(0);
             held();
         },
         testing::ExitedWithCode(1)},
        {"the program's own end held: the deadline, with the status it asked for",
         [] {
             catch_end_signals(SHORT, BRIEF_GRACE);
             begin_own_end(3);
             held();
         },
         testing::ExitedWithCode(3)},
        {"an end begun before the signals are caught: the deadline all the same",
         [] {
             begin_own_end(0);
             catch_end_signals(SHORT, BRIEF_GRACE);
             held();
         },
         testing::ExitedWithCode(1)},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        EXPECT_EXIT(c.run(), c.ended, "");
    }
}

// The signal the end is by, once the tidy-up is done: the one that asked first, also when the
// program's own end came between it and the loop, or came first within the grace.
TEST(EndBounds, NamesTheSignalThatAskedForTheEnd) {
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    struct Case {
        const char* what;
        std::function<void()> run;
        int signal;
    };
    const Case cases[] = {
        {"the signal first, then the program's own end",
         [] {
             ::raise(SIGTERM);
             begin_own_end(0);
         },
         SIGTERM},
        {"the program's own end, then a signal within the grace",
         [] {
             begin_own_end(0);
             ::raise(SIGHUP);
         },
         SIGHUP},
        {"two signals: the first",
         [] {
             ::raise(SIGHUP);
             ::raise(SIGTERM);
         },
         SIGHUP},
        {"the program's own end alone", [] { begin_own_end(0); }, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        auto run = [&c] {
            catch_end_signals(LONG, LONG_GRACE);
            c.run();
            ::_exit(end_signal() == c.signal ? 0 : 10 + end_signal());
        };
        EXPECT_EXIT(run(), testing::ExitedWithCode(0), "");
    }
}

// The first signal ends nothing by itself: it is handed on, as its number, to the event loop.
TEST(EndBounds, HandsTheFirstSignalToTheLoop) {
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    auto run = [] {
        int descriptor = catch_end_signals(LONG, LONG_GRACE);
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

// Started with SIGHUP and SIGINT ignored (nohup, a background job of a shell without job
// control), the process leaves them ignored; SIGTERM ends it all the same, even when it too was
// ignored at the start.
TEST(EndBounds, KeepsTheSignalsIgnoredAtTheStartIgnored) {
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    struct Case {
        const char* what;
        int ignored;
    };
    const Case cases[] = {{"SIGHUP", SIGHUP}, {"SIGINT", SIGINT}, {"SIGTERM", SIGTERM}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        auto run = [&c] {
            ::signal(c.ignored, SIG_IGN);
            int descriptor = catch_end_signals(LONG, LONG_GRACE);
            if (descriptor < 0)
                ::_exit(10);
            for (int each : {SIGHUP, SIGINT}) {
                if (each == c.ignored)
                    ::raise(each);
            }
            ::raise(SIGTERM);
            unsigned char signal = 0;
            if (::read(descriptor, &signal, 1) != 1)
                ::_exit(11);
            ::_exit(signal == SIGTERM && end_signal() == SIGTERM ? 0 : 20 + signal);
        };
        EXPECT_EXIT(run(), testing::ExitedWithCode(0), "");
    }
}

}  // namespace
