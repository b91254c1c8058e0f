// The start-up trace, switched on by the environment variable FW_STARTUP_TRACE=1. Any thread.
//
// This is a developer's switch of the framework, like GTK_DEBUG of the toolkit below it: it
// is read here and nowhere else, the program's own logic never sees it, and without it no
// line is written and nothing else changes. An environment variable rather than an option
// because the program takes no command-line options and must start unchanged under the
// benchmark.
#include "trace.h"

#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <string>

namespace fw {

namespace {

bool trace_on() {
    static const bool on = [] {
        const char* value = std::getenv("FW_STARTUP_TRACE");
        return value != nullptr && std::string_view(value) == "1";
    }();
    return on;
}

}  // namespace

void trace_moment(std::string_view event, std::string_view detail) {
    if (!trace_on())
        return;
    timespec now{};
    clock_gettime(CLOCK_MONOTONIC, &now);
    char stamp[48];
    std::snprintf(stamp, sizeof stamp, "fw-trace %lld.%06ld ", static_cast<long long>(now.tv_sec),
                  now.tv_nsec / 1000);
    std::string line(stamp);
    line.append(event);
    if (!detail.empty()) {
        line += ' ';
        line.append(detail);
    }
    line += '\n';
    // One write, so that lines of several threads never interleave.
    ssize_t written = ::write(STDERR_FILENO, line.data(), line.size());
    (void)written;
}

}  // namespace fw
