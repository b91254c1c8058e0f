// Exclusive file creation with open(2): O_CREAT|O_EXCL fails on any existing entry, links
// included, so the check and the creation cannot be split by another process.
#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

#include "platform/files.h"

namespace platform {

NewFile create_new_file(const std::string& path) {
    int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
    if (fd >= 0) {
        ::close(fd);
        return {NewFileOutcome::Created, {}};
    }
    if (errno == EEXIST)
        return {NewFileOutcome::Exists, {}};
    return {NewFileOutcome::Failed, std::strerror(errno)};
}

}  // namespace platform
