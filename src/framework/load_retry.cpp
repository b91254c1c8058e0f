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
    if (failures_ < 1000)
        ++failures_;
    phase_ = Phase::Waiting;
    return {RetryStep::Wait, retry_delay(failures_)};
}

RetryAnswer StartPageRetry::page_loaded() {
    bool was_waiting = phase_ == Phase::Waiting;
    phase_ = Phase::Settled;
    failures_ = 0;
    return was_waiting ? RetryAnswer{RetryStep::StopWaiting} : RetryAnswer{};
}

RetryAnswer StartPageRetry::load_requested() {
    if (phase_ != Phase::Waiting)
        return {};
    phase_ = Phase::Loading;
    return {RetryStep::StopWaiting};
}

RetryAnswer StartPageRetry::timer_due() {
    if (phase_ != Phase::Waiting)
        return {};
    phase_ = Phase::Loading;
    return {RetryStep::LoadNow};
}

RetryAnswer StartPageRetry::network_back() {
    return timer_due();
}

}  // namespace fw
