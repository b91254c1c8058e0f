// The way back to the start page after failed loads: the delays, and the answers to each
// sequence of events that the backend reports.
#include "framework/load_retry.h"

#include <gtest/gtest.h>

#include <climits>
#include <string>
#include <vector>

namespace {

using std::chrono::milliseconds;

// Expected delays by count of failed loads: 0 and 1 both give 3000 ms, and each further failure
// doubles it (2 gives 6000, 5 gives 48000). From 6 on, where doubling would reach 96000, the delay
// stays at 60000. INT_MAX checks that a huge count still lands on the cap.
TEST(RetryDelay, StartsAtThreeSecondsAndDoublesUpToAMinute) {
    struct Case {
        int failures;
        milliseconds delay;
    };
    const Case cases[] = {
        {0, milliseconds(3000)},        {1, milliseconds(3000)},  {2, milliseconds(6000)},
        {3, milliseconds(12000)},       {4, milliseconds(24000)}, {5, milliseconds(48000)},
        {6, milliseconds(60000)},       {7, milliseconds(60000)}, {1000, milliseconds(60000)},
        {INT_MAX, milliseconds(60000)},
    };
    // The failure count is streamed on a mismatch so that the failing row can be told apart.
    for (const Case& c : cases) EXPECT_EQ(fw::retry_delay(c.failures), c.delay) << c.failures;
}

// One letter per event: F a transport failure, f any other failure, P a page loaded, R a
// load of the window's own, T the timer ran out; the network monitor's reports: D the network
// is gone, N it is available (again), n a report with nothing changed (a route came or went),
// L limited connectivity, C full connectivity. The network starts available with full
// connectivity. Each answer reads "-", "stop", "load" or "wait MS".
std::string answer_text(fw::RetryAnswer a) {
    switch (a.step) {
        case fw::RetryStep::None:
            return "-";
        case fw::RetryStep::StopWaiting:
            return "stop";
        case fw::RetryStep::LoadNow:
            return "load";
        case fw::RetryStep::Wait:
            return "wait " + std::to_string(a.delay.count());
    }
    // Reached only for a step value outside the four listed. No expected table holds "?", so such
    // an answer fails the comparison.
    return "?";
}

// Feeds one event per character to a fresh StartPageRetry and returns one answer text per event,
// so the result lines up with the string position by position.
std::vector<std::string> run(const std::string& events) {
    fw::StartPageRetry retry;
    // 'N', 'n' and 'C' all report the same full state. Whether a report is a change depends only
    // on the state before it: 'n' after a full state repeats it, while 'N' after 'D' brings the
    // network back.
    const fw::NetworkState down{false, 1}, full{true, 4}, limited{true, 2};
    std::vector<std::string> answers;
    for (char e : events) {
        fw::RetryAnswer a;
        switch (e) {
            case 'F':
                a = retry.load_failed(true);
                break;
            case 'f':
                a = retry.load_failed(false);
                break;
            case 'P':
                a = retry.page_loaded();
                break;
            case 'R':
                a = retry.load_requested();
                break;
            case 'T':
                a = retry.timer_due();
                break;
            case 'D':
                a = retry.network_changed(down);
                break;
            case 'N':
            case 'n':
            case 'C':
                a = retry.network_changed(full);
                break;
            case 'L':
                a = retry.network_changed(limited);
                break;
            default:
                // An unknown letter fails the test but still pushes an answer, keeping later
                // answers aligned with their events.
                ADD_FAILURE() << "unknown event " << e;
        }
        answers.push_back(answer_text(a));
    }
    return answers;
}

TEST(StartPageRetry, AnswersEachSequenceOfEvents) {
    struct Case {
        const char* name;
        std::string events;
        std::vector<std::string> answers;
    };
    // A failed load that the network brought forward waits the cut wait plus its own. In the
    // fourth case the last answer is the 3000 ms cut short plus 6000 ms for the second failure. In
    // the eighth, 120000 is the 60000 cut plus the capped 60000.
    const Case cases[] = {
        {"transport failures back off until a page loads, then start over",
         "FTFTFTPF",
         {"wait 3000", "load", "wait 6000", "load", "wait 12000", "load", "-", "wait 3000"}},
        {"other failures (refused, cancelled) retry nothing", "fTN", {"-", "-", "-"}},
        {"another failure while waiting keeps the timer", "FfT", {"wait 3000", "-", "load"}},
        {"the network coming back loads at once only while waiting",
         "DNFDNDNTF",
         {"-", "-", "wait 3000", "-", "load", "-", "-", "-", "wait 9000"}},
        {"reports with nothing changed bring nothing forward",
         "FnnnnT",
         {"wait 3000", "-", "-", "-", "-", "load"}},
        {"better connectivity brings the retry forward", "LFC", {"-", "wait 3000", "load"}},
        {"the network brings one retry forward until a wait runs its course",
         "FDNFDNFDNTFDN",
         {"wait 3000", "-", "load", "wait 9000", "-", "-", "wait 12000", "-", "-", "load",
          "wait 24000", "-", "load"}},
        {"a load the network brought forward that fails also waits out the wait it cut",
         "FFFFFFDNFTFDNF",
         {"wait 3000", "wait 6000", "wait 12000", "wait 24000", "wait 48000", "wait 60000", "-",
          "load", "wait 120000", "load", "wait 60000", "-", "load", "wait 120000"}},
        {"a page loading gives the network its turn again",
         "FDNPFDN",
         {"wait 3000", "-", "load", "-", "wait 3000", "-", "load"}},
        {"a load of the window's own replaces the pending retry",
         "FRTDNF",
         {"wait 3000", "stop", "-", "-", "-", "wait 6000"}},
        {"a load requested with nothing pending changes nothing", "RRT", {"-", "-", "-"}},
        {"a page loading while waiting ends the wait", "FPTN", {"wait 3000", "stop", "-", "-"}},
        {"a further failure while waiting replaces the timer", "FF", {"wait 3000", "wait 6000"}},
        {"while a retry loads, the timer and the network start no second load",
         "FTTDNP",
         {"wait 3000", "load", "-", "-", "-", "-"}},
    };
    // Each case gets its own StartPageRetry inside run, so no state carries over between rows. The
    // name labels a failing row.
    for (const Case& c : cases) EXPECT_EQ(run(c.events), c.answers) << c.name;
}

TEST(StartPageRetry, ManyFailuresStayAtTheLongestDelay) {
    fw::StartPageRetry retry;
    fw::RetryAnswer last;
    // Only the last answer is kept: after 5000 transport failures the delay must still equal the
    // cap.
    for (int i = 0; i < 5000; ++i) last = retry.load_failed(true);
    EXPECT_EQ(last.step, fw::RetryStep::Wait);
    EXPECT_EQ(last.delay, fw::LONGEST_RETRY_DELAY);
    EXPECT_TRUE(retry.waiting());
    // A page that loads while waiting stops the wait and resets the failure count to zero.
    EXPECT_EQ(retry.page_loaded().step, fw::RetryStep::StopWaiting);
    EXPECT_EQ(retry.failures(), 0);
}

}  // namespace
