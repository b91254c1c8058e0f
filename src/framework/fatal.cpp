// Fatal exits: a report on standard error, then the process ends without unwinding.
#include "fatal.h"

#include <unistd.h>

#include <string>

namespace fw {

void fatal(std::string_view message, std::string_view detail) {
    std::string line = "fatal: ";
    line.append(message);
    if (!detail.empty())
        line.append(": ").append(detail);
    line.push_back('\n');
    ssize_t written = ::write(STDERR_FILENO, line.data(), line.size());
    (void)written;
    ::_exit(FATAL_EXIT_CODE);
}

}  // namespace fw
