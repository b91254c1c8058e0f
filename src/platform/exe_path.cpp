// The running executable's path, from /proc/self/exe.
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <string>

#include "platform/platform.h"

namespace platform {

fw::Result<std::string> current_exe_path() {
    // readlink does not say whether it truncated, so grow the buffer until the link fits.
    std::string buffer(256, '\0');
    while (true) {
        ssize_t length = readlink("/proc/self/exe", buffer.data(), buffer.size());
        if (length < 0) {
            return fw::Error{std::string("cannot read /proc/self/exe: ") + std::strerror(errno)};
        }
        if (static_cast<size_t>(length) < buffer.size()) {
            buffer.resize(static_cast<size_t>(length));
            return buffer;
        }
        buffer.resize(buffer.size() * 2);
    }
}

}  // namespace platform
