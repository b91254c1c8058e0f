// The files of one download: a private folder for the engine, and the move of its finished
// file onto the claimed name without replacing anything but the placeholder.
#include "download_files.h"

#include <dirent.h>
#include <fcntl.h>
#include <stdio.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <random>
#include <utility>
#include <vector>

namespace fw::gtk_backend {

namespace {

// A placement that loses its name this often (each time to another file put there) gives up.
constexpr int MAX_PLACEMENTS = 64;
constexpr int MAX_FOLDER_NAMES = 100;
constexpr int MAX_GIVE_BACKS = 4;
// Rounds of removal of a private folder that the engine fills again as it goes.
constexpr int MAX_REMOVAL_ROUNDS = 8;

int real_openat(int folder, const char* name, int flags, mode_t mode) {
    return ::openat(folder, name, flags, mode);
}

bool same_file(const FileIdentity& a, const FileIdentity& b) {
    return a.device == b.device && a.inode == b.inode;
}

std::optional<FileIdentity> identity_at(int folder, const std::string& name) {
    struct stat info {};
    if (::fstatat(folder, name.c_str(), &info, AT_SYMLINK_NOFOLLOW) != 0)
        return std::nullopt;
    return FileIdentity{info.st_dev, info.st_ino};
}

// The rename flags are not there: the system or the file system does not know them.
bool flags_unsupported(int error) {
    return error == EINVAL || error == ENOSYS || error == ENOTSUP || error == EOPNOTSUPP ||
           error == EPERM;
}

enum class Step { Placed, NameLost, Failed };

// Someone else's file came out of the exchange: it goes back to its name at once, the
// download back into the private folder. Should the name have been emptied meanwhile, the
// file is put back without replacing; only if that keeps failing does it stay where it is.
void give_back(PrivateFolder& folder, const ClaimedFile& claim) {
    FileCalls& calls = file_calls();
    for (int i = 0; i < MAX_GIVE_BACKS; ++i) {
        if (calls.renameat2(folder.fd.get(), STAGED_FILE_NAME, claim.folder.get(),
                            claim.name.c_str(), RENAME_EXCHANGE) == 0)
            return;
        if (errno != ENOENT)
            break;
        if (calls.renameat2(folder.fd.get(), STAGED_FILE_NAME, claim.folder.get(),
                            claim.name.c_str(), RENAME_NOREPLACE) == 0)
            return;
        if (errno != EEXIST)
            break;
    }
    folder.holds_foreign_file = true;
}

// The exchange has put the download at the name; what came out must be the placeholder.
Step check_exchanged(PrivateFolder& folder, const ClaimedFile& claim) {
    std::optional<FileIdentity> placeholder = placeholder_identity(claim);
    std::optional<FileIdentity> out = identity_at(folder.fd.get(), STAGED_FILE_NAME);
    // The placeholder stays in the private folder and goes with it, once its descriptor is
    // closed (download_leftovers.h).
    if (placeholder && out && same_file(*placeholder, *out))
        return Step::Placed;
    give_back(folder, claim);
    return folder.holds_foreign_file ? Step::Failed : Step::NameLost;
}

// Without rename flags: a plain rename, which replaces, once the name is seen to hold the
// placeholder. Between the look and the rename the name could change hands; no call of such
// a file system closes that gap.
Step rename_over_placeholder(const PrivateFolder& folder, const ClaimedFile& claim) {
    if (!holds_placeholder(claim))
        return Step::NameLost;
    if (file_calls().renameat(folder.fd.get(), STAGED_FILE_NAME, claim.folder.get(),
                              claim.name.c_str()) != 0)
        return Step::Failed;
    return Step::Placed;
}

Step put_over_placeholder(PrivateFolder& folder, const ClaimedFile& claim) {
    // The engine's file must be where it was written; a missing one is not a free name.
    if (!identity_at(folder.fd.get(), STAGED_FILE_NAME))
        return Step::Failed;
    if (file_calls().renameat2(folder.fd.get(), STAGED_FILE_NAME, claim.folder.get(),
                               claim.name.c_str(), RENAME_EXCHANGE) == 0)
        return check_exchanged(folder, claim);
    // The staged file is there (just seen), so ENOENT means the name is: it is free.
    if (errno == ENOENT)
        return Step::NameLost;
    if (!flags_unsupported(errno))
        return Step::Failed;
    return rename_over_placeholder(folder, claim);
}

// The claim's name is no longer the placeholder's: the first free name of the series from
// there on (the same name again, when it is free) is claimed by creating it. A placeholder
// that is somehow still at the old name goes first, so that none is left behind.
bool claim_next_name(ClaimedFile& claim) {
    remove_placeholder(claim);
    for (std::uint64_t n = claim.number;; ++n) {
        std::string name = claim.names ? claim.names(n) : std::string();
        if (name.empty())
            return false;
        UniqueFd file(file_calls().openat(claim.folder.get(), name.c_str(),
                                          O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0666));
        if (!file && errno == EEXIST)
            continue;
        if (!file)
            return false;
        claim.file = std::move(file);
        claim.name = name;
        claim.number = n;
        return true;
    }
}

// Removes the empty private folder while its name still holds it: 0 once removed, else the
// error (ENOTEMPTY when something is in it).
int remove_folder_if_same(int downloads_folder, const PrivateFolder& folder) {
    struct stat own {};
    if (!folder.fd || ::fstat(folder.fd.get(), &own) != 0)
        return EBADF;
    std::optional<FileIdentity> at_name = identity_at(downloads_folder, folder.name);
    if (!at_name || !same_file(*at_name, FileIdentity{own.st_dev, own.st_ino}))
        return ENOENT;
    return ::unlinkat(downloads_folder, folder.name.c_str(), AT_REMOVEDIR) == 0 ? 0 : errno;
}

std::string random_folder_name() {
    static const char ALPHABET[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789";
    static std::mt19937 generator{std::random_device{}()};
    std::uniform_int_distribution<int> pick(0, sizeof(ALPHABET) - 2);
    std::string name = ".download-";
    for (int i = 0; i < 6; ++i) name.push_back(ALPHABET[pick(generator)]);
    return name;
}

}  // namespace

std::optional<FileIdentity> placeholder_identity(const ClaimedFile& claim) {
    struct stat info {};
    if (::fstat(claim.file.get(), &info) != 0 || !S_ISREG(info.st_mode) || info.st_size != 0)
        return std::nullopt;
    return FileIdentity{info.st_dev, info.st_ino};
}

FileCalls real_file_calls() {
    return FileCalls{&::renameat2, &::renameat, &real_openat, &::unlinkat};
}

FileCalls& file_calls() {
    static FileCalls calls = real_file_calls();
    return calls;
}

std::optional<PrivateFolder> make_private_folder(const ClaimedFile& claim) {
    // Like mkdtemp, but inside the folder held open: made with mode 0700, never reused.
    for (int i = 0; i < MAX_FOLDER_NAMES; ++i) {
        std::string name = random_folder_name();
        if (::mkdirat(claim.folder.get(), name.c_str(), 0700) != 0) {
            if (errno == EEXIST)
                continue;
            return std::nullopt;
        }
        UniqueFd fd(::openat(claim.folder.get(), name.c_str(),
                             O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC));
        if (!fd) {
            ::unlinkat(claim.folder.get(), name.c_str(), AT_REMOVEDIR);
            return std::nullopt;
        }
        std::string path = join_path(claim.folder_path, name);
        return PrivateFolder{std::move(fd), name, path};
    }
    return std::nullopt;
}

std::string staged_file_path(const PrivateFolder& folder) {
    return join_path(folder.path, STAGED_FILE_NAME);
}

bool staged_file_complete(const PrivateFolder& folder, std::uint64_t announced) {
    if (!folder.fd)
        return false;
    // The engine writes beside the staged name, which holds an empty file of its own until the
    // whole download is renamed onto it; a download that failed leaves that empty file alone.
    std::string writing = std::string(STAGED_FILE_NAME) + ".wkdownload";
    struct stat found {};
    if (::fstatat(folder.fd.get(), writing.c_str(), &found, AT_SYMLINK_NOFOLLOW) == 0 ||
        errno != ENOENT)
        return false;
    if (::fstatat(folder.fd.get(), STAGED_FILE_NAME, &found, AT_SYMLINK_NOFOLLOW) != 0)
        return false;
    if (!S_ISREG(found.st_mode) || found.st_size == 0)
        return false;
    return static_cast<std::uint64_t>(found.st_size) >= announced;
}

bool move_into_place(PrivateFolder& folder, ClaimedFile& claim) {
    for (int i = 0; i < MAX_PLACEMENTS; ++i) {
        Step step = put_over_placeholder(folder, claim);
        if (step != Step::NameLost)
            return step == Step::Placed;
        if (!claim_next_name(claim))
            return false;
    }
    return false;
}

bool holds_placeholder(const ClaimedFile& claim) {
    std::optional<FileIdentity> placeholder = placeholder_identity(claim);
    std::optional<FileIdentity> found = identity_at(claim.folder.get(), claim.name);
    return placeholder && found && same_file(*placeholder, *found);
}

void remove_if_same(int folder, const std::string& name, const FileIdentity& id) {
    // The look and the removal are two steps; no call removes a name only while it holds a
    // given file. Between them the name would have to be emptied and taken again.
    std::optional<FileIdentity> found = identity_at(folder, name);
    if (found && same_file(*found, id))
        ::unlinkat(folder, name.c_str(), 0);
}

void remove_placeholder(const ClaimedFile& claim) {
    if (std::optional<FileIdentity> placeholder = placeholder_identity(claim))
        remove_if_same(claim.folder.get(), claim.name, *placeholder);
}

FolderListing::FolderListing(int folder) {
    int listed = ::fcntl(folder, F_DUPFD_CLOEXEC, 0);
    entries_ = listed >= 0 ? ::fdopendir(listed) : nullptr;
    if (entries_ == nullptr && listed >= 0)
        ::close(listed);
    // The copy shares its place with the folder's descriptor, which an earlier listing may
    // have left at the end.
    if (entries_ != nullptr)
        ::rewinddir(entries_);
}

FolderListing::~FolderListing() {
    if (entries_ != nullptr)
        ::closedir(entries_);
}

std::optional<std::string> FolderListing::next() {
    while (entries_ != nullptr) {
        const dirent* entry = ::readdir(entries_);
        if (entry == nullptr)
            return std::nullopt;
        std::string name = entry->d_name;
        if (name != "." && name != "..")
            return name;
    }
    return std::nullopt;
}

long FolderListing::position() const {
    return entries_ != nullptr ? ::telldir(entries_) : 0;
}

void FolderListing::seek(long position) {
    if (entries_ != nullptr)
        ::seekdir(entries_, position);
}

void remove_files_in(const PrivateFolder& folder, const char* kept) {
    // Listed first, removed after: a folder changed while it is read may be read unevenly.
    std::vector<std::string> names;
    FolderListing listing(folder.fd.get());
    while (std::optional<std::string> name = listing.next()) names.push_back(std::move(*name));
    for (const std::string& name : names) {
        struct stat info {};
        if ((kept != nullptr && name == kept) ||
            ::fstatat(folder.fd.get(), name.c_str(), &info, AT_SYMLINK_NOFOLLOW) != 0 ||
            S_ISDIR(info.st_mode))
            continue;
        file_calls().unlinkat(folder.fd.get(), name.c_str(), 0);
    }
}

void remove_empty_private_folder(int downloads_folder, PrivateFolder& folder) {
    (void)remove_folder_if_same(downloads_folder, folder);
    folder.fd.reset();
}

void remove_private_folder(int downloads_folder, PrivateFolder& folder) {
    if (!folder.fd || folder.holds_foreign_file)
        return;
    for (int round = 0; round < MAX_REMOVAL_ROUNDS; ++round) {
        remove_files_in(folder);
        if (remove_folder_if_same(downloads_folder, folder) != ENOTEMPTY)
            break;
    }
    folder.fd.reset();
}

}  // namespace fw::gtk_backend
