// The record and lock of a running download, and the sweep of killed runs' leftovers.
#include "download_leftovers.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <unistd.h>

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
void remove_claimed_file(const ClaimedFile& downloads, const Claim& recorded) {
    ClaimedFile claim;
    claim.folder.reset(::fcntl(downloads.folder.get(), F_DUPFD_CLOEXEC, 0));
    claim.folder_path = downloads.folder_path;
    claim.name = recorded.name;
    claim.file.reset(::openat(downloads.folder.get(), recorded.name.c_str(),
                              O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_NOCTTY | O_CLOEXEC));
    std::optional<Claim> found = empty_file_claim(claim.file.get());
    if (!found || found->id.device != recorded.id.device || found->id.inode != recorded.id.inode ||
        !(found->birth == recorded.birth))
        return;
    remove_placeholder(claim);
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

bool old_enough(int folder, long seconds) {
    struct stat info {};
    if (::fstat(folder, &info) != 0)
        return false;
    std::time_t changed = std::max(info.st_mtime, info.st_ctime);
    return std::time(nullptr) - changed >= seconds;
}

// One private folder of the Downloads folder: true when it was swept.
bool sweep_folder(const ClaimedFile& downloads, const std::string& name,
                  const SweepLimits& limits) {
    UniqueFd folder(::openat(downloads.folder.get(), name.c_str(),
                             O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC));
    if (!folder || !is_own_private_folder(folder.get()))
        return false;
    // The lock stays taken until the folder is gone, so that no other sweep works on it too.
    UniqueFd record(::openat(folder.get(), RECORD_FILE_NAME,
                             O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_NOCTTY | O_CLOEXEC));
    if (record && ::flock(record.get(), LOCK_EX | LOCK_NB) != 0)
        return false;
    ParsedRecord parsed;
    if (record)
        parsed = parse_record(read_at_most(record.get(), RECORD_LIMIT));
    if (parsed.keep ||
        (!parsed.complete && !old_enough(folder.get(), limits.unrecorded_age_seconds)))
        return false;
    if (parsed.claim)
        remove_claimed_file(downloads, *parsed.claim);
    std::string path = downloads.folder_path + "/" + name;
    PrivateFolder private_folder{std::move(folder), name, path};
    remove_private_folder(downloads, private_folder);
    return true;
}

}  // namespace

DownloadRecord& DownloadRecord::operator=(DownloadRecord&& other) noexcept {
    if (this != &other) {
        if (fd_ >= 0)
            ::close(fd_);
        fd_ = other.fd_;
        other.fd_ = -1;
    }
    return *this;
}

DownloadRecord::~DownloadRecord() {
    if (fd_ >= 0)
        ::close(fd_);
}

void DownloadRecord::keep_folder() {
    if (fd_ < 0)
        return;
    std::string text = record_text(std::nullopt, true);
    if (::ftruncate(fd_, 0) == 0)
        (void)::pwrite(fd_, text.data(), text.size(), 0);
}

std::optional<DownloadRecord> record_download(const ClaimedFile& claim,
                                              const PrivateFolder& folder) {
    // O_CLOEXEC: a child process must not inherit the lock and keep it past this run.
    int fd = ::openat(folder.fd.get(), RECORD_FILE_NAME,
                      O_CREAT | O_EXCL | O_RDWR | O_NOFOLLOW | O_CLOEXEC, 0600);
    if (fd < 0)
        return std::nullopt;
    DownloadRecord record(fd);
    // Waits only for a sweep that opened the record in the moment before this lock; finding
    // no complete record in so young a folder, it lets go at once.
    if (::flock(fd, LOCK_EX) != 0)
        return std::nullopt;
    std::optional<Claim> claimed = empty_file_claim(claim.file.get());
    if (claimed && is_one_component(claim.name))
        claimed->name = claim.name;
    else
        claimed.reset();
    if (!write_all(fd, record_text(claimed)))
        return std::nullopt;
    return record;
}

std::size_t sweep_download_leftovers(const std::string& downloads_folder,
                                     const SweepLimits& limits) {
    // The Downloads folder itself may be a link; what is inside it is never followed.
    ClaimedFile downloads;
    downloads.folder.reset(::open(downloads_folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    downloads.folder_path = downloads_folder;
    if (!downloads.folder)
        return 0;
    int listing = ::fcntl(downloads.folder.get(), F_DUPFD_CLOEXEC, 0);
    DIR* entries = listing >= 0 ? ::fdopendir(listing) : nullptr;
    if (entries == nullptr) {
        if (listing >= 0)
            ::close(listing);
        return 0;
    }
    std::vector<std::string> candidates;
    std::size_t read = 0;
    while (const dirent* entry = ::readdir(entries)) {
        if (++read > limits.entries)
            break;
        if (looks_like_private_folder(entry->d_name))
            candidates.emplace_back(entry->d_name);
    }
    ::closedir(entries);
    std::size_t swept = 0;
    for (const std::string& name : candidates) {
        if (swept >= limits.folders)
            break;
        if (sweep_folder(downloads, name, limits))
            ++swept;
    }
    return swept;
}

}  // namespace fw::gtk_backend
