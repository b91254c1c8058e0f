// Descriptors that close themselves, and paths in a folder.
#include "framework/claimed_file.h"

#include <unistd.h>

namespace fw {

UniqueFd& UniqueFd::operator=(UniqueFd&& other) noexcept {
    // Skipping a self-move leaves the descriptor owned and open.
    if (this != &other)
        reset(other.release());
    return *this;
}

int UniqueFd::release() {
    int fd = fd_;
    fd_ = -1;
    return fd;
}

void UniqueFd::reset(int fd) {
    // A negative value means empty, so nothing is closed in that case.
    if (fd_ >= 0)
        ::close(fd_);
    fd_ = fd;
}

std::string join_path(const std::string& folder, const std::string& name) {
    // An empty folder gives "/name", and "dl/" and "dl" both give "dl/name".
    bool slash = !folder.empty() && folder.back() == '/';
    return folder + (slash ? "" : "/") + name;
}

}  // namespace fw
