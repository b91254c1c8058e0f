// A download's claim on its name in the Downloads folder, as the download hook hands it to the
// backend: the folder itself, opened once, and the empty file created to hold the name, kept
// open. Every later step works through these descriptors, never through the folder's path
// again, so a folder or a file put in their place meanwhile is never taken for them.
#pragma once

#include <cstdint>
#include <functional>
#include <string>

namespace fw {

// A file descriptor that is closed with its owner; move-only.
class UniqueFd {
  public:
    UniqueFd() = default;
    explicit UniqueFd(int fd) : fd_(fd) {}
    UniqueFd(UniqueFd&& other) noexcept : fd_(other.release()) {}
    UniqueFd& operator=(UniqueFd&& other) noexcept;
    UniqueFd(const UniqueFd&) = delete;
    UniqueFd& operator=(const UniqueFd&) = delete;
    ~UniqueFd() { reset(); }

    int get() const { return fd_; }
    explicit operator bool() const { return fd_ >= 0; }
    int release();
    void reset(int fd = -1);

  private:
    int fd_ = -1;
};

// `name` inside `folder`, joined with exactly one "/".
std::string join_path(const std::string& folder, const std::string& name);

// The names a download may take, in order: 0 gives its own name, n >= 1 the numbered names
// "stem (n).ext"; each fits the folder's limit on the length of a name.
using NameSeries = std::function<std::string(std::uint64_t n)>;

struct ClaimedFile {
    // The Downloads folder, and its path for the paths that are reported.
    UniqueFd folder;
    std::string folder_path;
    // The empty file created (O_CREAT|O_EXCL) to hold the name, and that name in the folder.
    UniqueFd file;
    std::string name;
    // The claimed name's place in `names`, so that a later claim goes on from there.
    std::uint64_t number = 0;
    NameSeries names;

    std::string path() const { return join_path(folder_path, name); }
};

}  // namespace fw
