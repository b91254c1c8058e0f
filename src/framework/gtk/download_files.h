// The files of one download. The engine never writes at a name in the Downloads folder: it
// writes inside a private folder made for that one download (mode 0700, a fresh name, on the
// same file system), beside its own temporaries, and the finished file is then moved onto the
// name the download hook claimed, in place of the hook's empty file and of nothing else.
// Plain POSIX calls, no engine types, so that they can be tried on a real folder.
#pragma once

#include <sys/types.h>

#include <optional>
#include <string>

namespace fw::gtk_backend {

// Which file a path named when it was looked at: the empty file that holds a claimed name is
// known by this, so that a file put in its place later is never taken for it.
struct FileIdentity {
    dev_t device = 0;
    ino_t inode = 0;
};

// The empty file that holds a claimed name, kept open for as long as the download runs: an
// inode in use is never given to another file, so its identity stays its own even after
// someone deletes it and creates another file of that name.
class HeldFile {
  public:
    HeldFile(int fd, FileIdentity id) : fd_(fd), id_(id) {}
    HeldFile(HeldFile&& other) noexcept : fd_(other.fd_), id_(other.id_) { other.fd_ = -1; }
    HeldFile& operator=(HeldFile&& other) noexcept;
    HeldFile(const HeldFile&) = delete;
    HeldFile& operator=(const HeldFile&) = delete;
    ~HeldFile();

    const FileIdentity& id() const { return id_; }

  private:
    int fd_ = -1;
    FileIdentity id_;
};

// Opens `path` when it is an empty regular file (a link is not followed) and holds it.
std::optional<HeldFile> hold_empty_file(const std::string& path);

// The name under which the engine writes inside the private folder: short, so that the
// engine's own suffixes always fit, whatever the length of the claimed name.
inline constexpr const char* STAGED_FILE_NAME = "download";

// Makes a fresh private folder, hidden and only the user's, inside `parent`; its path, or
// none when it cannot be made.
std::optional<std::string> make_private_folder(const std::string& parent);

// The path the engine is given: STAGED_FILE_NAME in the private folder.
std::string staged_file_path(const std::string& private_folder);

// Puts the staged file of `private_folder` at `claimed`, where the empty file `placeholder`
// holds the name. The placeholder is first moved into the private folder and checked there,
// so that nothing that replaced it meanwhile is ever removed (it is put back); the staged
// file then takes the name only if the name is free, so nothing is replaced. False when the
// file is not in place; the claimed name then holds what it held before, or nothing.
bool move_into_place(const std::string& private_folder, const std::string& claimed,
                     const FileIdentity& placeholder);

// Removes the empty file `placeholder` at `claimed` if it is still there, moving it into
// `private_folder` first (when there is one) to check it: what replaced it stays.
void remove_placeholder(const std::string& claimed, const FileIdentity& placeholder,
                        const std::optional<std::string>& private_folder);

// Removes the private folder with the files in it (the engine's temporaries, a staged file
// that was not placed); nothing outside it is touched, nor is a folder inside it entered.
void remove_private_folder(const std::string& private_folder);

}  // namespace fw::gtk_backend
