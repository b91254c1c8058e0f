// What a download leaves behind when its run is killed, and its removal at the next start.
//
// Each private folder (download_files.h) holds a small record naming the empty file that
// claimed the download's name (its name in the Downloads folder, device, inode and birth
// time), locked with flock for as long as the download runs. A run that was killed releases
// its locks with its death; the next start takes the lock of each `.download-*` folder it
// finds, removes the claimed file when it is still that very empty file, and the folder. A
// folder whose lock is held belongs to a running download (of this run or of another
// instance) and is left alone. Plain POSIX calls, so that they can be tried on real folders.
#pragma once

#include <cstddef>
#include <optional>
#include <string>

#include "download_files.h"

namespace fw::gtk_backend {

// The record of one running download, locked while this object lives; the lock goes with
// it (or with the process), whatever becomes of the file.
class DownloadRecord {
  public:
    explicit DownloadRecord(int fd) : fd_(fd) {}
    DownloadRecord(DownloadRecord&& other) noexcept : fd_(other.fd_) { other.fd_ = -1; }
    DownloadRecord& operator=(DownloadRecord&& other) noexcept;
    DownloadRecord(const DownloadRecord&) = delete;
    DownloadRecord& operator=(const DownloadRecord&) = delete;
    ~DownloadRecord();

    // The folder is to stay (it holds another program's file, download_files.h): the record
    // says so, and no sweep ever removes the folder.
    void keep_folder();

  private:
    int fd_ = -1;
};

// The record's name inside the private folder.
inline constexpr const char* RECORD_FILE_NAME = "owner";

// Writes and locks the record of the download with this claim and private folder. When the
// claim's file is no longer the empty placeholder, the record names no claimed file: the
// folder alone is then removed after a kill. None when the record cannot be written.
std::optional<DownloadRecord> record_download(const ClaimedFile& claim,
                                              const PrivateFolder& folder);

// How much one sweep looks at, so that a huge Downloads folder cannot hold it for long.
struct SweepLimits {
    std::size_t entries = 100000;  // directory entries read
    std::size_t folders = 64;      // private folders removed
    // A private folder without a readable record is removed only once it is this old: a
    // download being set up has one within moments.
    long unrecorded_age_seconds = 60;
};

// Removes what killed runs left in `downloads_folder`: every `.download-XXXXXX` folder of
// this user whose lock can be taken and whose record does not keep it, with the claimed
// empty file that its record proves to be the download's own. Returns how many folders it
// removed.
std::size_t sweep_download_leftovers(const std::string& downloads_folder,
                                     const SweepLimits& limits = {});

}  // namespace fw::gtk_backend
