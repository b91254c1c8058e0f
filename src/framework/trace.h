// Opt-in start-up trace of the framework: monotonic time stamps of the moments a start goes
// through, for the start-up benchmark. Any thread.
#pragma once

#include <string_view>

namespace fw {

// Writes "fw-trace SECONDS EVENT[ DETAIL]" to standard error, SECONDS on the monotonic
// clock (the clock of CLOCK_MONOTONIC, which other processes can read too), when the trace
// is on; does nothing otherwise.
void trace_moment(std::string_view event, std::string_view detail = {});

}  // namespace fw
