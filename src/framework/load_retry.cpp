#include "load_retry.h"

namespace fw {

std::chrono::milliseconds retry_delay(int failures) {
    std::chrono::milliseconds delay = FIRST_RETRY_DELAY;
    for (int i = 1; i < failures && delay < LONGEST_RETRY_DELAY; ++i) delay *= 2;
    return delay < LONGEST_RETRY_DELAY ? delay : LONGEST_RETRY_DELAY;
}

RetryAnswer StartPageRetry::load_failed(bool transport) {
    if (!transport)
        return {};
    // Past the longest delay the count no longer matters; it stops before it could overflow.
    std::chrono::milliseconds cut_short = retry_delay(failures_);
    if (failures_ < 1000)
        ++failures_;
    waiting_ = true;
    std::chrono::milliseconds delay = retry_delay(failures_);
    // A load that the network brought forward took the place of a wait that had not run out:
    // the wait after it makes that up, so that however often the network comes and goes, the
    // loads keep to the back-off's pace (one a minute once it has grown).
    if (network_load_)
        delay += cut_short;
    network_load_ = false;
    return {RetryStep::Wait, delay};
}

RetryAnswer StartPageRetry::page_loaded() {
    bool was_waiting = waiting_;
    waiting_ = false;
    failures_ = 0;
    network_spent_ = false;
    network_load_ = false;
    return was_waiting ? RetryAnswer{RetryStep::StopWaiting} : RetryAnswer{};
}

RetryAnswer StartPageRetry::load_requested() {
    if (!waiting_)
        return {};
    waiting_ = false;
    return {RetryStep::StopWaiting};
}

RetryAnswer StartPageRetry::timer_due() {
    if (!waiting_)
        return {};
    waiting_ = false;
    network_spent_ = false;
    return {RetryStep::LoadNow};
}

RetryAnswer StartPageRetry::network_changed(NetworkState now) {
    bool came_back =
        now.available && (!network_.available || now.connectivity > network_.connectivity);
    network_ = now;
    if (!came_back || !waiting_ || network_spent_)
        return {};
    waiting_ = false;
    network_spent_ = true;
    network_load_ = true;
    return {RetryStep::LoadNow};
}

}  // namespace fw
