// The files of one download. The engine never writes at a name in the Downloads folder: it
// writes inside a private folder made for that one download (mode 0700, a fresh name, on the
// same file system), beside its own temporaries, and the finished file is then moved onto the
// name the download hook claimed, in place of the hook's empty file and of nothing else.
// Every step works through the descriptors of the claim (claimed_file.h) and of the private
// folder, never through a path looked up again. Plain POSIX calls, no engine types, so that
// they can be tried on a real folder.
#pragma once

#include <dirent.h>
#include <sys/types.h>

#include <cstdint>
#include <optional>
#include <string>

#include "framework/claimed_file.h"

namespace fw::gtk_backend {

// The system calls whose answers differ between file systems, replaceable so that tests can
// answer as a file system without rename flags does (FUSE mounts of exFAT or of cloud
// storage answer RENAME_EXCHANGE with EINVAL; NFS has no rename flags either).
struct FileCalls {
    int (*renameat2)(int from_folder, const char* from, int to_folder, const char* to,
                     unsigned int flags);
    int (*renameat)(int from_folder, const char* from, int to_folder, const char* to);
    int (*openat)(int folder, const char* name, int flags, mode_t mode);
    int (*unlinkat)(int folder, const char* name, int flags);
};

// The table in use; it starts with the real calls.
FileCalls& file_calls();
FileCalls real_file_calls();

// Which file an entry is: the placeholder is known by this, taken from its held descriptor.
struct FileIdentity {
    dev_t device = 0;
    ino_t inode = 0;
};

// The identity of the claim's placeholder while it is still the empty file the hook created
// (a file someone has written into since is theirs); none otherwise.
std::optional<FileIdentity> placeholder_identity(const ClaimedFile& claim);

// The name under which the engine writes inside the private folder: short, so that the
// engine's own suffixes always fit, whatever the length of the claimed name.
inline constexpr const char* STAGED_FILE_NAME = "download";

struct PrivateFolder {
    UniqueFd fd;
    // Its name in the Downloads folder, and its path, which only the engine is given.
    std::string name;
    std::string path;
    // A file of someone else's that could not be given back to its name sits in it: the
    // folder then stays, and nothing in it is removed.
    bool holds_foreign_file = false;
};

// Makes a fresh private folder, hidden and only the user's, in the claim's Downloads folder;
// none when it cannot be made.
std::optional<PrivateFolder> make_private_folder(const ClaimedFile& claim);

// The path the engine is given: STAGED_FILE_NAME in the private folder.
std::string staged_file_path(const PrivateFolder& folder);

// Whether the engine has written the whole download: it renames its file onto the staged name
// only once the body is written, and a body sent as is holds at least the `announced` length (0:
// none to compare). An empty file is never taken for a whole one: the engine puts one at the
// staged name as it starts. The program's end looks, since the engine's report may be on its way.
bool staged_file_complete(const PrivateFolder& folder, std::uint64_t announced);

// Puts the staged file of `folder` at the claimed name, in place of the placeholder and of
// nothing else: with RENAME_EXCHANGE, the name is never free and what comes out is checked
// to be the placeholder, which then stays in the private folder until that goes (anything
// else is swapped back); where the file system has no rename flags, with a plain rename once
// the name is seen to hold the placeholder. When the name no longer holds the placeholder,
// the file goes under the next free name of the claim's series, claimed anew; `claim` then
// names that file. False when the file is not in place (its data stays in the private
// folder): what holds the claim's name then is its placeholder, or what was there.
bool move_into_place(PrivateFolder& folder, ClaimedFile& claim);

// Removes the claim's placeholder while the name still holds it; what took its place stays.
void remove_placeholder(const ClaimedFile& claim);

// The claim's name still holds its placeholder, the empty file the hook created.
bool holds_placeholder(const ClaimedFile& claim);

// Removes `name` from `folder` while it is still the file `id`; anything else there stays.
void remove_if_same(int folder, const std::string& name, const FileIdentity& id);

// The names in a folder held open, "." and ".." left out, read on a descriptor of its own.
class FolderListing {
  public:
    explicit FolderListing(int folder);
    FolderListing(const FolderListing&) = delete;
    FolderListing& operator=(const FolderListing&) = delete;
    ~FolderListing();

    bool opened() const { return entries_ != nullptr; }
    // The next name; none at the end.
    std::optional<std::string> next();
    // Where the listing stands (telldir), and a return to such a place of an earlier listing
    // of the same folder.
    long position() const;
    void seek(long position);

  private:
    DIR* entries_ = nullptr;
};

// Removes every entry of the private folder that is not a folder, except one named `kept`
// (when given); nothing is followed and no folder inside it is entered.
void remove_files_in(const PrivateFolder& folder, const char* kept = nullptr);

// Removes the private folder once it is empty, while its name in `downloads_folder` still
// holds it, and lets go of it.
void remove_empty_private_folder(int downloads_folder, PrivateFolder& folder);

// Removes the private folder with the files in it (the engine's temporaries, a staged file
// that was not placed), unless it holds another program's file. The engine may still be at
// work in it (at the end of the program nothing stops it): a file it renames or makes there
// while the folder goes is removed in a further round, a few times over.
void remove_private_folder(int downloads_folder, PrivateFolder& folder);

}  // namespace fw::gtk_backend
