// Processes below this one as the lost-download check sees them: found by name however deep,
// and ended once they have ended, even while their parent has not collected them yet. Then
// the check's decision over time, with the network processes played by a table.
#include "framework/gtk/network_process.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <set>
#include <thread>
#include <utility>
#include <vector>

namespace {

using namespace fw::gtk_backend;

// A shell whose child, a grandchild of the test, is a `sleep`.
pid_t start_shell_with_sleep() {
    pid_t shell = ::fork();
    if (shell == 0) {
        ::execl("/bin/sh", "sh", "-c", "sleep 30 & wait", static_cast<char*>(nullptr));
        ::_exit(127);
    }
    return shell;
}

std::vector<ProcessMark> wait_for_sleep() {
    for (int i = 0; i < 100; ++i) {
        std::vector<ProcessMark> found = descendants_named("sleep");
        if (!found.empty())
            return found;
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    return {};
}

TEST(NetworkProcess, FindsProcessesBelowByNameAndSeesThemEnd) {
    EXPECT_TRUE(descendants_named("sleep").empty());
    pid_t shell = start_shell_with_sleep();
    ASSERT_GT(shell, 0);
    std::vector<ProcessMark> found = wait_for_sleep();
    ASSERT_EQ(found.size(), 1u);
    EXPECT_NE(found[0].pid, shell);
    EXPECT_TRUE(still_running(found[0]));
    // The name is matched whole: neither a part of it nor another name finds the sleep.
    EXPECT_TRUE(descendants_named("slee").empty());
    EXPECT_TRUE(descendants_named("sleeper").empty());

    ::kill(found[0].pid, SIGKILL);
    // The shell collects it; until then it is a zombie, which has ended all the same.
    for (int i = 0; i < 100 && still_running(found[0]); ++i)
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    EXPECT_FALSE(still_running(found[0]));
    int status = 0;
    ::waitpid(shell, &status, 0);
    // A mark of a process that has ended never matches a later process of the same id.
    ProcessMark later{found[0].pid, found[0].start + 1};
    EXPECT_FALSE(still_running(later));
    EXPECT_FALSE(still_running(ProcessMark{::getpid(), 0}));
}

// A process's /proc files fail to read once it has ended and been collected; the search for
// network processes meets that whenever one ends as it looks, as at the end of the program.
TEST(NetworkProcess, AProcessThatEndsAsItsFileIsReadReadsAsNothing) {
    pid_t child = ::fork();
    if (child == 0) {
        ::execl("/bin/sleep", "sleep", "30", static_cast<char*>(nullptr));
        ::_exit(127);
    }
    ASSERT_GT(child, 0);
    std::string path = "/proc/" + std::to_string(child) + "/stat";
    int live = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
    int gone = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
    ASSERT_GE(live, 0);
    ASSERT_GE(gone, 0);
    EXPECT_NE(read_small_file(live).find(std::to_string(child) + " ("), std::string::npos);
    ::kill(child, SIGKILL);
    ::waitpid(child, nullptr, 0);
    EXPECT_EQ(read_small_file(gone), "");
    ::close(live);
    ::close(gone);
}

// The end of the program ends the processes of one name below it, however deep, and waits
// for them; a process of another name, such as the shell between, goes on.
TEST(NetworkProcess, EndsProcessesBelowByNameAndWaitsForThem) {
    pid_t shell = ::fork();
    if (shell == 0) {
        ::execl("/bin/sh", "sh", "-c", "sleep 30 & sleep 30 & wait; sleep 30",
                static_cast<char*>(nullptr));
        ::_exit(127);
    }
    ASSERT_GT(shell, 0);
    std::vector<ProcessMark> sleeps;
    for (int i = 0; i < 100 && sleeps.size() < 2; ++i) {
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
        sleeps = descendants_named("sleep");
    }
    ASSERT_EQ(sleeps.size(), 2u);

    EXPECT_EQ(end_descendants_named("sleep", std::chrono::seconds(10)), 0u);
    for (const ProcessMark& each : sleeps) EXPECT_FALSE(still_running(each));
    // The shell went on to its last sleep, which began after the end and is left alone.
    EXPECT_EQ(::waitpid(shell, nullptr, WNOHANG), 0) << "the shell was ended too";
    std::vector<ProcessMark> later;
    for (int i = 0; i < 100 && later.empty(); ++i) {
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
        later = descendants_named("sleep");
    }
    ASSERT_EQ(later.size(), 1u);
    EXPECT_TRUE(still_running(later[0]));
    EXPECT_EQ(end_descendants_named("no-such-process", std::chrono::seconds(1)), 0u);

    ::kill(shell, SIGKILL);
    ::kill(later[0].pid, SIGKILL);
    ::waitpid(shell, nullptr, 0);
}

// Network processes by id: those in `running` run; `list` shows the running ones.
struct FakeNetwork {
    std::set<pid_t> running{100};
    NetworkLossWatch::Processes processes() {
        return {[this] {
                    std::vector<ProcessMark> marks;
                    for (pid_t pid : running) marks.push_back(ProcessMark{pid, 1});
                    return marks;
                },
                [this](const ProcessMark& mark) { return running.count(mark.pid) != 0; }};
    }
};

constexpr std::int64_t SECOND = 1000000;
constexpr std::int64_t QUIET = 10 * SECOND;

// Looks every 5 s from t = 5 s on, with `received(t)` bytes; the first time it counts as
// lost, or -1.
std::int64_t lost_at(NetworkLossWatch& watch,
                     const std::function<std::uint64_t(std::int64_t)>& received,
                     const std::function<void(std::int64_t)>& meanwhile, std::int64_t until) {
    for (std::int64_t t = 5 * SECOND; t <= until; t += 5 * SECOND) {
        meanwhile(t);
        if (watch.lost(received(t), t))
            return t;
    }
    return -1;
}

TEST(NetworkLossWatch, LostOnlyWhenItsNetworkProcessEndedAndNothingArrivedSince) {
    struct Case {
        const char* what;
        std::function<std::uint64_t(std::int64_t)> received;
        std::function<void(std::int64_t, FakeNetwork&)> meanwhile;
        std::int64_t lost_at;  // -1: never within 120 s
    };
    auto stalled_at = [](std::int64_t t0) {
        return [t0](std::int64_t t) { return static_cast<std::uint64_t>(std::min(t, t0)); };
    };
    auto killed_at = [](std::int64_t t0) {
        return [t0](std::int64_t t, FakeNetwork& n) {
            if (t >= t0)
                n.running.erase(100);
            if (t >= t0)
                n.running.insert(200);  // WebKit starts a new one
        };
    };
    auto nothing = [](std::int64_t, FakeNetwork&) {};
    const Case cases[] = {
        // Seen ended at 20 s, quiet since: lost 10 s later.
        {"killed mid-download", stalled_at(17 * SECOND), killed_at(17 * SECOND), 30 * SECOND},
        {"a server that stalls, its network process alive", stalled_at(12 * SECOND), nothing, -1},
        {"a network process ends that was not serving it", [](std::int64_t t) { return t; },
         killed_at(17 * SECOND), -1},
        // Data still arrived after the end was seen: not its process; the new one is watched.
        {"data after the end, then a stall", stalled_at(27 * SECOND), killed_at(17 * SECOND), -1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        FakeNetwork network;
        NetworkLossWatch watch(QUIET, network.processes());
        std::int64_t got = lost_at(
            watch, c.received, [&](std::int64_t t) { c.meanwhile(t, network); }, 120 * SECOND);
        EXPECT_EQ(got, c.lost_at);
    }
}

// Without a network process to be seen at the start, the first one seen later is watched.
TEST(NetworkLossWatch, WatchesTheFirstNetworkProcessSeen) {
    FakeNetwork network;
    network.running.clear();
    NetworkLossWatch watch(QUIET, network.processes());
    EXPECT_FALSE(watch.lost(10, 5 * SECOND));
    network.running.insert(300);
    EXPECT_FALSE(watch.lost(20, 10 * SECOND));
    network.running.clear();
    EXPECT_FALSE(watch.lost(20, 15 * SECOND));
    EXPECT_FALSE(watch.lost(20, 20 * SECOND));
    EXPECT_TRUE(watch.lost(20, 25 * SECOND));
}

}  // namespace
