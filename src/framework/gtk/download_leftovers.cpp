// The record and lock of a running download, and the sweep of killed runs' leftovers.
#include "download_leftovers.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdint>
#include <cstdio>
#include <ctime>
#include <sstream>
#include <utility>
#include <vector>

namespace fw::gtk_backend {

namespace {

constexpr const char* FOLDER_PREFIX = ".download-";
constexpr std::size_t FOLDER_NAME_LENGTH = 16;  // the prefix and mkdtemp's six characters
constexpr const char* RECORD_HEADER = "talverin-download-record 1";
constexpr std::size_t RECORD_LIMIT = 4096;

// What tells one empty file from another that later got the same device and inode: its
// birth time where the file system keeps one, else the time its inode last changed (a later
// file of the same inode gets a new one either way).
struct Birth {
    char kind = 'c';  // 'b' birth time, 'c' change time
    std::int64_t seconds = 0;
    std::uint32_t nanoseconds = 0;

    bool operator==(const Birth&) const = default;
};

// The claimed file as the record names it.
struct Claim {
    std::string name;  // one component in the folder that holds the private folder
    FileIdentity id;
    Birth birth;
};

// The empty regular file open at `fd`, with its birth.
std::optional<Claim> empty_file_claim(int fd) {
    struct statx info {};
    unsigned mask = STATX_TYPE | STATX_SIZE | STATX_INO | STATX_CTIME | STATX_BTIME;
    if (fd < 0 || ::statx(fd, "", AT_EMPTY_PATH, mask, &info) != 0)
        return std::nullopt;
    if (!S_ISREG(info.stx_mode) || info.stx_size != 0)
        return std::nullopt;
    Claim claim;
    claim.id = FileIdentity{makedev(info.stx_dev_major, info.stx_dev_minor), info.stx_ino};
    bool born = (info.stx_mask & STATX_BTIME) != 0;
    const statx_timestamp& time = born ? info.stx_btime : info.stx_ctime;
    claim.birth = Birth{born ? 'b' : 'c', time.tv_sec, time.tv_nsec};
    return claim;
}

std::string hex_of(const std::string& bytes) {
    static const char digits[] = "0123456789abcdef";
    std::string out;
    for (unsigned char c : bytes) {
        out += digits[c >> 4];
        out += digits[c & 15];
    }
    return out;
}

std::optional<std::string> bytes_of_hex(const std::string& hex) {
    if (hex.size() % 2 != 0)
        return std::nullopt;
    std::string out;
    for (std::size_t i = 0; i < hex.size(); i += 2) {
        unsigned value = 0;
        if (std::sscanf(hex.substr(i, 2).c_str(), "%2x", &value) != 1)
            return std::nullopt;
        out += static_cast<char>(value);
    }
    return out;
}

std::string record_text(const std::optional<Claim>& claim, bool keep = false) {
    std::ostringstream text;
    text << RECORD_HEADER << "\n";
    if (keep)
        text << "keep\n";
    if (claim) {
        text << "name " << hex_of(claim->name) << "\n";
        text << "device " << static_cast<std::uint64_t>(claim->id.device) << "\n";
        text << "inode " << static_cast<std::uint64_t>(claim->id.inode) << "\n";
        text << "birth " << claim->birth.kind << " " << claim->birth.seconds << " "
             << claim->birth.nanoseconds << "\n";
    }
    text << "end\n";
    return text.str();
}

bool is_one_component(const std::string& name) {
    return !name.empty() && name != "." && name != ".." && name.find('/') == std::string::npos &&
           name.find('\0') == std::string::npos;
}

// The record's claim; none when it names none or cannot be read whole.
struct ParsedRecord {
    bool complete = false;
    bool keep = false;
    std::optional<Claim> claim;
};

ParsedRecord parse_record(const std::string& text) {
    std::istringstream lines(text);
    std::string line;
    ParsedRecord parsed;
    if (!std::getline(lines, line) || line != RECORD_HEADER)
        return parsed;
    Claim claim;
    int fields = 0;
    while (std::getline(lines, line)) {
        std::istringstream words(line);
        std::string key;
        words >> key;
        if (key == "end") {
            parsed.complete = true;
            break;
        }
        if (key == "keep")
            parsed.keep = true;
        std::uint64_t number = 0;
        if (key == "name") {
            std::string hex;
            words >> hex;
            std::optional<std::string> name = bytes_of_hex(hex);
            if (name && is_one_component(*name)) {
                claim.name = *name;
                ++fields;
            }
        } else if (key == "device" && (words >> number)) {
            claim.id.device = static_cast<dev_t>(number);
            ++fields;
        } else if (key == "inode" && (words >> number)) {
            claim.id.inode = static_cast<ino_t>(number);
            ++fields;
        } else if (key == "birth" &&
                   (words >> claim.birth.kind >> claim.birth.seconds >> claim.birth.nanoseconds)) {
            ++fields;
        }
    }
    if (parsed.complete && fields == 4)
        parsed.claim = claim;
    return parsed;
}

std::string read_at_most(int fd, std::size_t limit) {
    std::string text(limit, '\0');
    std::size_t filled = 0;
    while (filled < limit) {
        ssize_t got = ::read(fd, text.data() + filled, limit - filled);
        if (got <= 0)
            break;
        filled += static_cast<std::size_t>(got);
    }
    text.resize(filled);
    return text;
}

bool write_all(int fd, const std::string& text) {
    std::size_t done = 0;
    while (done < text.size()) {
        ssize_t wrote = ::write(fd, text.data() + done, text.size() - done);
        if (wrote <= 0)
            return false;
        done += static_cast<std::size_t>(wrote);
    }
    return true;
}

// The claimed file a dead run's record names goes only while it is still that very empty
// file; whatever else stands at the name now is someone else's.
void remove_claimed_file(int downloads, const Claim& recorded) {
    UniqueFd file(::openat(downloads, recorded.name.c_str(),
                           O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_NOCTTY | O_CLOEXEC));
    std::optional<Claim> found = empty_file_claim(file.get());
    if (!found || found->id.device != recorded.id.device || found->id.inode != recorded.id.inode ||
        !(found->birth == recorded.birth))
        return;
    remove_if_same(downloads, recorded.name, recorded.id);
}

bool looks_like_private_folder(const std::string& name) {
    return name.size() == FOLDER_NAME_LENGTH && name.rfind(FOLDER_PREFIX, 0) == 0;
}

// Only the user's own folders with mkdtemp's mode are taken for private folders.
bool is_own_private_folder(int folder) {
    struct stat info {};
    return ::fstat(folder, &info) == 0 && S_ISDIR(info.st_mode) && info.st_uid == ::geteuid() &&
           (info.st_mode & 077) == 0;
}

// The names in a private folder when each is a file of the program's own (the record, the
// engine's files); none when anything else is there, which keeps the folder.
std::optional<std::vector<std::string>> own_files(int folder) {
    std::vector<std::string> names;
    FolderListing listing(folder);
    if (!listing.opened())
        return std::nullopt;
    while (std::optional<std::string> name = listing.next()) {
        struct stat info {};
        if (*name != RECORD_FILE_NAME && !is_engine_file_name(*name))
            return std::nullopt;
        if (::fstatat(folder, name->c_str(), &info, AT_SYMLINK_NOFOLLOW) != 0 ||
            !S_ISREG(info.st_mode))
            return std::nullopt;
        names.push_back(std::move(*name));
    }
    return names;
}

bool changed_within(int folder, const char* name, long seconds) {
    struct stat info {};
    int flags = name[0] != '\0' ? AT_SYMLINK_NOFOLLOW : AT_EMPTY_PATH;
    if (::fstatat(folder, name, &info, flags) != 0)
        return true;
    std::time_t changed = std::max(info.st_mtime, info.st_ctime);
    return std::time(nullptr) - changed < seconds;
}

// The folder or a file in it changed within `seconds`: a download may be writing there.
bool recently_changed(int folder, const std::vector<std::string>& names, long seconds) {
    if (changed_within(folder, "", seconds))
        return true;
    for (const std::string& name : names)
        if (changed_within(folder, name.c_str(), seconds))
            return true;
    return false;
}

// Removes the private folder's files (the record last, closed first), then the folder.
void remove_swept_folder(int downloads, PrivateFolder& folder,
                         const std::vector<std::string>& names, UniqueFd record) {
    for (const std::string& name : names)
        if (name != RECORD_FILE_NAME)
            ::unlinkat(folder.fd.get(), name.c_str(), 0);
    record.reset();
    ::unlinkat(folder.fd.get(), RECORD_FILE_NAME, 0);
    remove_empty_private_folder(downloads, folder);
}

// The folder's record, open for reading and writing: the NFS client takes flock locks as
// byte-range locks, and an exclusive one needs a descriptor open for writing. Never a link,
// a FIFO's wait or a new file. An empty descriptor with `missing` when there is no record;
// without `missing`, the record may be there but cannot be opened, or is no regular file.
UniqueFd open_record(int folder, bool& missing) {
    int fd = file_calls().openat(folder, RECORD_FILE_NAME,
                                 O_RDWR | O_NOFOLLOW | O_NONBLOCK | O_NOCTTY | O_CLOEXEC, 0);
    missing = fd < 0 && errno == ENOENT;
    UniqueFd record(fd);
    struct stat info {};
    if (record && (::fstat(record.get(), &info) != 0 || !S_ISREG(info.st_mode)))
        record.reset();
    return record;
}

// One private folder of the Downloads folder: true when it was swept.
bool sweep_folder(int downloads, const std::string& name, const SweepLimits& limits) {
    PrivateFolder folder{UniqueFd(::openat(downloads, name.c_str(),
                                           O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC)),
                         name,
                         {}};
    if (!folder.fd || !is_own_private_folder(folder.fd.get()))
        return false;
    // Only a missing record is no record: any other error (too many open files, a record
    // made unchangeable) says nothing of whether its download runs, so a later start decides.
    // The lock stays taken until the folder is emptied, so that no other sweep works on it too.
    bool missing = false;
    UniqueFd record = open_record(folder.fd.get(), missing);
    if (!record && !missing)
        return false;
    if (record && ::flock(record.get(), LOCK_EX | LOCK_NB) != 0)
        return false;
    ParsedRecord parsed;
    if (record)
        parsed = parse_record(read_at_most(record.get(), RECORD_LIMIT));
    if (parsed.keep)
        return false;
    std::optional<std::vector<std::string>> names = own_files(folder.fd.get());
    if (!names)
        return false;
    long age = names->empty() ? limits.empty_age_seconds : limits.unrecorded_age_seconds;
    if (!parsed.complete && recently_changed(folder.fd.get(), *names, age))
        return false;
    if (parsed.claim)
        remove_claimed_file(downloads, *parsed.claim);
    remove_swept_folder(downloads, folder, *names, std::move(record));
    return true;
}

// Where the last sweep of a Downloads folder stopped reading it, noted in a small file:
// the folder's device and inode, then the listing's position.
constexpr const char* PLACE_HEADER = "talverin-download-sweep 1";

// Only a regular file of the user's own with no other name is read, and only its start: a
// FIFO, a link, a user's file linked here or a huge file neither holds nor misleads the sweep.
long read_place(const std::string& file, const struct stat& downloads) {
    UniqueFd fd(::open(file.c_str(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_NOCTTY | O_CLOEXEC));
    struct stat info {};
    if (!fd || ::fstat(fd.get(), &info) != 0 || !S_ISREG(info.st_mode) || info.st_nlink != 1 ||
        info.st_uid != ::geteuid())
        return 0;
    std::istringstream text(read_at_most(fd.get(), RECORD_LIMIT));
    std::string header;
    std::uint64_t device = 0, inode = 0;
    long position = 0;
    if (!std::getline(text, header) || header != PLACE_HEADER ||
        !(text >> device >> inode >> position))
        return 0;
    if (device != static_cast<std::uint64_t>(downloads.st_dev) ||
        inode != static_cast<std::uint64_t>(downloads.st_ino))
        return 0;
    return position;
}

// Written whole into a fresh file of its own beside (created, never opened where something
// stands: a FIFO there would hold the sweep, a link's target would be written), then renamed
// over the last one: a failed write leaves the old place.
void write_place(const std::string& file, const struct stat& downloads, long position) {
    std::ostringstream text;
    text << PLACE_HEADER << "\n"
         << static_cast<std::uint64_t>(downloads.st_dev) << " "
         << static_cast<std::uint64_t>(downloads.st_ino) << " " << position << "\n";
    std::string fresh = file + ".XXXXXX";
    UniqueFd fd(::mkostemp(fresh.data(), O_CLOEXEC));
    if (!fd)
        return;
    if (!write_all(fd.get(), text.str()) || ::rename(fresh.c_str(), file.c_str()) != 0)
        ::unlink(fresh.c_str());
}

// The names of private folders among at most `limit` entries of the Downloads folder, read
// from `position` on; `position` becomes where the reading stopped (0 at the end).
std::vector<std::string> candidate_folders(int downloads, std::size_t limit, long& position) {
    std::vector<std::string> candidates;
    FolderListing listing(downloads);
    if (position != 0)
        listing.seek(position);
    std::size_t read = 0;
    while (read < limit) {
        std::optional<std::string> name = listing.next();
        if (!name) {
            position = 0;
            return candidates;
        }
        ++read;
        if (looks_like_private_folder(*name))
            candidates.push_back(std::move(*name));
    }
    position = listing.position();
    return candidates;
}

}  // namespace

void DownloadRecord::keep_folder(const PrivateFolder& folder) {
    static const std::string fresh = std::string(RECORD_FILE_NAME) + ".new";
    int at = folder.fd.get();
    UniqueFd file(
        ::openat(at, fresh.c_str(), O_CREAT | O_EXCL | O_WRONLY | O_NOFOLLOW | O_CLOEXEC, 0600));
    if (file && write_all(file.get(), record_text(std::nullopt, true)) &&
        ::renameat(at, fresh.c_str(), at, RECORD_FILE_NAME) == 0)
        return;
    // The old record is as it was: the mark keeps the folder instead.
    ::unlinkat(at, fresh.c_str(), 0);
    ::mkdirat(at, KEEP_MARK_NAME, 0700);
}

std::optional<DownloadRecord> record_download(const ClaimedFile& claim,
                                              const PrivateFolder& folder) {
    // O_CLOEXEC: a child process must not inherit the lock and keep it past this run.
    UniqueFd fd(::openat(folder.fd.get(), RECORD_FILE_NAME,
                         O_CREAT | O_EXCL | O_RDWR | O_NOFOLLOW | O_CLOEXEC, 0600));
    if (!fd)
        return std::nullopt;
    // Waits only for a sweep that opened the record in the moment before this lock; finding
    // no complete record in so young a folder, it lets go at once.
    if (::flock(fd.get(), LOCK_EX) != 0)
        return std::nullopt;
    std::optional<Claim> claimed = empty_file_claim(claim.file.get());
    if (claimed && is_one_component(claim.name))
        claimed->name = claim.name;
    else
        claimed.reset();
    if (!write_all(fd.get(), record_text(claimed)))
        return std::nullopt;
    return DownloadRecord(std::move(fd));
}

void release_download_files(ClaimedFile& claim, PrivateFolder& folder,
                            std::optional<DownloadRecord>& record) {
    if (folder.fd && folder.holds_foreign_file) {
        if (record)
            record->keep_folder(folder);
        record.reset();
        folder.fd.reset();
        return;
    }
    bool keep_record = record && holds_placeholder(claim);
    // Closed before anything in the folder is removed: a file system that keeps unlinked open
    // files as hidden files (FUSE) would keep the folder too. The placeholder may be there.
    claim.file.reset();
    if (keep_record) {
        remove_files_in(folder, RECORD_FILE_NAME);
        record.reset();
        folder.fd.reset();
        return;
    }
    record.reset();
    remove_private_folder(claim.folder.get(), folder);
}

bool is_engine_file_name(const std::string& name) {
    const std::string staged = STAGED_FILE_NAME;
    return name == staged || name == staged + ".wkdownload" || name == staged + ".wkdownload~";
}

std::size_t sweep_download_leftovers(const std::string& downloads_folder, const SweepLimits& limits,
                                     const std::string& place_file) {
    // The Downloads folder itself may be a link; what is inside it is never followed.
    UniqueFd downloads(::open(downloads_folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    struct stat info {};
    if (!downloads || ::fstat(downloads.get(), &info) != 0)
        return 0;
    long position = place_file.empty() ? 0 : read_place(place_file, info);
    std::vector<std::string> candidates =
        candidate_folders(downloads.get(), limits.entries, position);
    if (!place_file.empty())
        write_place(place_file, info, position);
    std::size_t swept = 0;
    for (const std::string& name : candidates) {
        if (swept >= limits.folders)
            break;
        if (sweep_folder(downloads.get(), name, limits))
            ++swept;
    }
    return swept;
}

}  // namespace fw::gtk_backend
