// The unit tests run with private XDG directories in which a fake program is the default
// handler for web and mail addresses: it records every address it is given, so tests see
// what reached "the system browser" and nothing of the machine's own set-up is used.
#pragma once

#include <string>
#include <vector>

namespace testing_support {

// Addresses the fake handler has received so far, waiting up to `wait_ms` for `expected` of
// them to arrive (the handler runs as its own process).
std::vector<std::string> opened_urls(size_t expected = 0, int wait_ms = 3000);
void forget_opened_urls();

}  // namespace testing_support
