// The files of one download: a private folder for the engine, and the move of its finished
// file onto the claimed name without replacing anything.
#include "download_files.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <utility>

namespace fw::gtk_backend {

namespace {

// Where a claimed name's occupant is examined, inside the private folder. Whatever sits
// here and is not the placeholder belongs to someone else, so it is never removed.
constexpr const char* ASIDE_NAME = "claimed";

bool same_file(const FileIdentity& a, const FileIdentity& b) {
    return a.device == b.device && a.inode == b.inode;
}

// The entry at `path` itself (a link is not followed), when it is an empty regular file.
std::optional<FileIdentity> empty_file_at(const std::string& path) {
    struct stat info {};
    if (::lstat(path.c_str(), &info) != 0 || !S_ISREG(info.st_mode) || info.st_size != 0)
        return std::nullopt;
    return FileIdentity{info.st_dev, info.st_ino};
}

std::string aside_path(const std::string& private_folder) {
    return private_folder + "/" + ASIDE_NAME;
}

// rename(2) that fails with EEXIST instead of replacing. Where the file system cannot do
// that in one step, a hard link does the same (it never replaces either).
bool rename_without_replacing(const std::string& from, const std::string& to) {
    if (::renameat2(AT_FDCWD, from.c_str(), AT_FDCWD, to.c_str(), RENAME_NOREPLACE) == 0)
        return true;
    if (errno != EINVAL && errno != ENOSYS && errno != ENOTSUP)
        return false;
    if (::link(from.c_str(), to.c_str()) != 0)
        return false;
    ::unlink(from.c_str());
    return true;
}

// The claimed name's occupant moved aside, and whether it was the placeholder (then it is
// gone) or something else (then it is put back). Nothing at the name: also fine.
enum class Aside { Removed, Absent, Foreign };

Aside take_placeholder_aside(const std::string& claimed, const FileIdentity& placeholder,
                             const std::string& private_folder) {
    std::string aside = aside_path(private_folder);
    if (!rename_without_replacing(claimed, aside))
        return errno == ENOENT ? Aside::Absent : Aside::Foreign;
    std::optional<FileIdentity> found = empty_file_at(aside);
    if (found && same_file(*found, placeholder)) {
        ::unlink(aside.c_str());
        return Aside::Removed;
    }
    // Not ours: back where it was. Should the name have been taken once more meanwhile, it
    // stays in the private folder, which is then left in place rather than emptied.
    rename_without_replacing(aside, claimed);
    return Aside::Foreign;
}

}  // namespace

HeldFile& HeldFile::operator=(HeldFile&& other) noexcept {
    if (this != &other) {
        if (fd_ >= 0)
            ::close(fd_);
        fd_ = other.fd_;
        id_ = other.id_;
        other.fd_ = -1;
    }
    return *this;
}

HeldFile::~HeldFile() {
    if (fd_ >= 0)
        ::close(fd_);
}

std::optional<HeldFile> hold_empty_file(const std::string& path) {
    // O_NONBLOCK: a FIFO put there is refused below instead of waited on.
    int fd = ::open(path.c_str(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_NOCTTY | O_CLOEXEC);
    if (fd < 0)
        return std::nullopt;
    struct stat info {};
    if (::fstat(fd, &info) != 0 || !S_ISREG(info.st_mode) || info.st_size != 0) {
        ::close(fd);
        return std::nullopt;
    }
    return HeldFile(fd, FileIdentity{info.st_dev, info.st_ino});
}

std::optional<std::string> make_private_folder(const std::string& parent) {
    // mkdtemp makes the folder itself, with mode 0700, and fails rather than reuse a name.
    std::string pattern = parent + "/.download-XXXXXX";
    if (::mkdtemp(pattern.data()) == nullptr)
        return std::nullopt;
    return pattern;
}

std::string staged_file_path(const std::string& private_folder) {
    return private_folder + "/" + STAGED_FILE_NAME;
}

bool move_into_place(const std::string& private_folder, const std::string& claimed,
                     const FileIdentity& placeholder) {
    if (take_placeholder_aside(claimed, placeholder, private_folder) == Aside::Foreign)
        return false;
    return rename_without_replacing(staged_file_path(private_folder), claimed);
}

void remove_placeholder(const std::string& claimed, const FileIdentity& placeholder,
                        const std::optional<std::string>& private_folder) {
    if (private_folder) {
        take_placeholder_aside(claimed, placeholder, *private_folder);
        return;
    }
    // Without a private folder the check and the removal are two steps; the window between
    // them is the only one left, and only the user's own processes can use it.
    std::optional<FileIdentity> found = empty_file_at(claimed);
    if (found && same_file(*found, placeholder))
        ::unlink(claimed.c_str());
}

void remove_private_folder(const std::string& private_folder) {
    int folder = ::open(private_folder.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
    if (folder < 0)
        return;
    DIR* entries = ::fdopendir(folder);
    if (entries == nullptr) {
        ::close(folder);
        return;
    }
    while (const dirent* entry = ::readdir(entries)) {
        std::string name = entry->d_name;
        if (name == "." || name == ".." || name == ASIDE_NAME)
            continue;
        struct stat info {};
        if (::fstatat(folder, name.c_str(), &info, AT_SYMLINK_NOFOLLOW) == 0 &&
            !S_ISDIR(info.st_mode))
            ::unlinkat(folder, name.c_str(), 0);
    }
    ::closedir(entries);
    ::rmdir(private_folder.c_str());
}

}  // namespace fw::gtk_backend
