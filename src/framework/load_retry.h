// A window's way back to its start page after its loads fail for want of a connection: the
// delays, and the few states that keep it to one load at a time. Free of any engine: the
// backend reports what happens and carries out the answers.
#pragma once

#include <chrono>

namespace fw {

// The first retry waits a few seconds, so that a network just coming up gets its chance;
// each failure after it doubles the wait, up to a minute, which keeps a service that stays
// out of reach from being asked more than once a minute.
inline constexpr std::chrono::milliseconds FIRST_RETRY_DELAY{3000};
inline constexpr std::chrono::milliseconds LONGEST_RETRY_DELAY{60000};

// The wait after `failures` failed loads in a row (1 or more; less counts as 1).
std::chrono::milliseconds retry_delay(int failures);

enum class RetryStep {
    None,         // nothing to do
    Wait,         // arm the window's one retry timer for `delay`, replacing a pending one
    LoadNow,      // drop a pending timer and load the start page
    StopWaiting,  // drop a pending timer
};

struct RetryAnswer {
    RetryStep step = RetryStep::None;
    std::chrono::milliseconds delay{0};
};

class StartPageRetry {
  public:
    // A load of the window's page failed; `transport` when for want of a connection (no
    // network, no name, refused, reset, TLS, time-out). Other failures (a load refused or
    // cancelled) leave things as they are.
    RetryAnswer load_failed(bool transport);
    // A page loaded, whatever its status: the service answered, so nothing is to be retried.
    RetryAnswer page_loaded();
    // The window starts a load of its own (a retry, a reload key, the program navigating it):
    // a pending retry would be a second load.
    RetryAnswer load_requested();
    // The retry timer ran out.
    RetryAnswer timer_due();
    // The system reports the network available (again).
    RetryAnswer network_back();

    bool waiting() const { return phase_ == Phase::Waiting; }
    int failures() const { return failures_; }

  private:
    enum class Phase {
        Settled,  // a page loaded, or nothing failed yet
        Waiting,  // a load failed; the retry timer runs
        Loading,  // a load started after a failure; its end is awaited
    };
    Phase phase_ = Phase::Settled;
    int failures_ = 0;
};

}  // namespace fw
