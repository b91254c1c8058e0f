// Exclusive file creation with openat(2) in a folder held open: O_CREAT|O_EXCL fails on any
// existing entry, links included, so the check and the creation cannot be split by another
// process.
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <climits>
#include <cstring>

#include "platform/files.h"

namespace platform {

fw::Result<fw::UniqueFd> open_folder(const std::string& path) {
    fw::UniqueFd folder(::open(path.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    if (!folder)
        return fw::Error{std::strerror(errno)};
    return folder;
}

std::size_t longest_name(const fw::UniqueFd& folder) {
    long longest = ::fpathconf(folder.get(), _PC_NAME_MAX);
    return longest > 0 ? static_cast<std::size_t>(longest) : NAME_MAX;
}

NewFile create_new_file(const fw::UniqueFd& folder, const std::string& name) {
    fw::UniqueFd file(
        ::openat(folder.get(), name.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0666));
    if (file)
        return {NewFileOutcome::Created, std::move(file)};
    if (errno == EEXIST)
        return {NewFileOutcome::Exists, {}};
    return {NewFileOutcome::Failed, {}};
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
