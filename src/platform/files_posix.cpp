// Exclusive file creation with open(2): O_CREAT|O_EXCL fails on any existing entry, links
// included, so the check and the creation cannot be split by another process.
#include <fcntl.h>
#include <sys/stat.h>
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

namespace {

struct Fd {
    int fd = -1;
    ~Fd() {
        if (fd >= 0)
            close(fd);
    }
};

}  // namespace

fw::Result<std::string> read_small_regular_file(const std::string& path, std::size_t max_bytes) {
    // O_NONBLOCK: opening a FIFO without a writer returns at once instead of waiting.
    Fd file{open(path.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC | O_NOCTTY)};
    if (file.fd < 0)
        return fw::Error{std::strerror(errno)};
    struct stat info {};
    if (fstat(file.fd, &info) != 0)
        return fw::Error{std::strerror(errno)};
    if (!S_ISREG(info.st_mode))
        return fw::Error{"not a regular file"};
    if (static_cast<std::size_t>(info.st_size) > max_bytes)
        return fw::Error{"larger than " + std::to_string(max_bytes) + " bytes"};
    // Read one byte past the limit, in case the file grew since fstat.
    std::string content(max_bytes + 1, '\0');
    std::size_t got = 0;
    while (got < content.size()) {
        ssize_t n = read(file.fd, content.data() + got, content.size() - got);
        if (n < 0 && errno == EINTR)
            continue;
        if (n < 0)
            return fw::Error{std::strerror(errno)};
        if (n == 0)
            break;
        got += static_cast<std::size_t>(n);
    }
    if (got > max_bytes)
        return fw::Error{"larger than " + std::to_string(max_bytes) + " bytes"};
    content.resize(got);
    return content;
}

}  // namespace platform
