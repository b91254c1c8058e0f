// The back-off of a window's returns to its start page.
#include "page_recovery.h"

#include <algorithm>

namespace fw {

namespace {

// Zero for the first return in a row, then 1000 ms doubled for each further one; the loop stops at
// the cap, so the eighth return, at 64000 ms, is cut to 60000.
std::chrono::milliseconds wait_for(int in_a_row) {
    if (in_a_row <= 1)
        return std::chrono::milliseconds{0};
    std::chrono::milliseconds wait = FIRST_RETURN_WAIT;
    for (int i = 2; i < in_a_row && wait < LONGEST_RETURN_WAIT; ++i) wait *= 2;
    return std::min(wait, LONGEST_RETURN_WAIT);
}

}  // namespace

std::chrono::milliseconds next_return_wait(PageRecovery& recovery, RecoveryClock::time_point now) {
    bool forgotten =
        !recovery.last_return || now - *recovery.last_return >= RETURNS_FORGOTTEN_AFTER;
    recovery.in_a_row = forgotten ? 1 : recovery.in_a_row + 1;
    std::chrono::milliseconds wait = wait_for(recovery.in_a_row);
    // Stamped at the time the page is to load, not at now, so the forgetting period starts only
    // after the wait has run out.
    recovery.last_return = now + wait;
    return wait;
}

}  // namespace fw
