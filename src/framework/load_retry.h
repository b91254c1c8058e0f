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

// A main-frame load whose server has not answered within this time is a failed load: the
// engine itself waits for ever.
inline constexpr std::chrono::milliseconds UNANSWERED_LOAD_LIMIT{30000};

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

// What the system's network monitor reports.
struct NetworkState {
    bool available = true;
    // Higher is better: GIO's local, limited, portal and full connectivity as 1 to 4.
    int connectivity = 4;
};

class StartPageRetry {
  public:
    explicit StartPageRetry(NetworkState network = {}) : network_(network) {}

    // A load of the window's page failed; `transport` when for want of a connection or of an
    // answer (see the backend's is_transport_failure). Other failures (a load refused or
    // cancelled) leave things as they are.
    RetryAnswer load_failed(bool transport);
    // A page loaded, whatever its status: the service answered, so nothing is to be retried.
    RetryAnswer page_loaded();
    // The window starts a load of its own (a retry, a reload key, the program navigating it):
    // a pending retry would be a second load.
    RetryAnswer load_requested();
    // The retry timer ran out.
    RetryAnswer timer_due();
    // The network monitor reports, as it does at every change of route or address. Only the
    // network coming back (unavailable to available, or a better connectivity) may bring the
    // pending retry forward, and only once until a wait has run its full course; should that
    // load fail, the wait after it also makes up the wait it cut short. A monitor that keeps
    // reporting cannot make the window load more often than the back-off allows.
    RetryAnswer network_changed(NetworkState now);

    bool waiting() const { return waiting_; }
    int failures() const { return failures_; }

  private:
    bool waiting_ = false;  // a load failed; the retry timer runs
    int failures_ = 0;
    NetworkState network_;
    // The network brought a retry forward since the last wait that ran its full course.
    bool network_spent_ = false;
    // The load under way is the one the network brought forward.
    bool network_load_ = false;
};

}  // namespace fw
