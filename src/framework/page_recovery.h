// How soon a window goes back to its start page when it has lost its page: its web process
// ended (a crash, the memory limit, a kill), or its main frame committed to an address that its
// navigation hook refuses. The first return is immediate; a window that needs another one soon
// after waits, twice as long each time up to a cap, so that a page that dies or leaves again
// as soon as it loads cannot make the program hammer its server.
#pragma once

#include <chrono>
#include <optional>

namespace fw {

using RecoveryClock = std::chrono::steady_clock;

// The wait before the second return in a row; each later one waits twice as long as the one
// before, up to the cap.
inline constexpr std::chrono::milliseconds FIRST_RETURN_WAIT{1000};
inline constexpr std::chrono::milliseconds LONGEST_RETURN_WAIT{60000};
// A return this long after the previous one counts as a first return again.
inline constexpr std::chrono::milliseconds RETURNS_FORGOTTEN_AFTER{30000};

struct PageRecovery {
    // Returns in a row, each within RETURNS_FORGOTTEN_AFTER of the one before.
    int in_a_row = 0;
    // When the last return loaded (or is to load) the start page.
    std::optional<RecoveryClock::time_point> last_return;
    // The wait of a return waiting for its time (see Runtime); further losses until then add
    // nothing.
    std::optional<unsigned long> waiting;
};

// The wait before the next return, counted from `now`; records that return.
std::chrono::milliseconds next_return_wait(PageRecovery& recovery, RecoveryClock::time_point now);

}  // namespace fw
