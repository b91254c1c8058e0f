// What a download leaves behind when its run is killed, and its removal at the next start.
//
// Each private folder (download_files.h) holds a small record naming the empty file that
// claimed the download's name (its name in the Downloads folder, device, inode and birth
// time), locked with flock for as long as the download runs. A run that was killed releases
// its locks with its death; the next start takes the lock of each `.download-*` folder it
// finds, removes the claimed file when it is still that very empty file, and the folder. A
// folder whose lock is held belongs to a running download (of this run or of another
// instance) and is left alone, and so is one that holds anything but the engine's files and
// the record. Plain POSIX calls, so that they can be tried on real folders.
#pragma once

#include <cstddef>
#include <optional>
#include <string>
#include <utility>

#include "download_files.h"

namespace fw::gtk_backend {

// The record of one running download, locked while this object lives; the lock goes with
// it (or with the process), whatever becomes of the file.
class DownloadRecord {
  public:
    explicit DownloadRecord(UniqueFd fd) : fd_(std::move(fd)) {}

    // The folder is to stay (it holds another program's file, download_files.h): a record
    // that says so takes the place of this one whole, or, should it not be written whole, a
    // mark that no sweep passes is put in the folder; no sweep ever removes the folder.
    void keep_folder(const PrivateFolder& folder);

  private:
    UniqueFd fd_;
};

// The record's name inside the private folder.
inline constexpr const char* RECORD_FILE_NAME = "owner";
// The mark of a folder to keep, when no record could say so (an entry that is not the
// engine's keeps a folder from every sweep).
inline constexpr const char* KEEP_MARK_NAME = "kept";

// Writes and locks the record of the download with this claim and private folder. When the
// claim's file is no longer the empty placeholder, the record names no claimed file: the
// folder alone is then removed after a kill. None when the record cannot be written.
std::optional<DownloadRecord> record_download(const ClaimedFile& claim,
                                              const PrivateFolder& folder);

// The end of a download's files, once it is placed or has failed and the removal of its
// placeholder was tried; the claim's file and the record are closed. A folder that holds
// another program's file stays, kept from every sweep. Otherwise the engine's files go; while
// the claim's name still holds the placeholder (a Downloads folder that takes no changes), the
// record stays beside it, so that a later start removes both; else the folder goes with the
// record. Every file is closed before it is removed: a file system that keeps unlinked open
// files as hidden files (FUSE) would keep the folder too.
void release_download_files(ClaimedFile& claim, PrivateFolder& folder,
                            std::optional<DownloadRecord>& record);

// The names the engine writes in a private folder: the destination it was given and its
// temporary and backup beside it.
bool is_engine_file_name(const std::string& name);

// How much one sweep looks at, so that a huge Downloads folder cannot hold it for long.
struct SweepLimits {
    std::size_t entries = 100000;  // directory entries read
    std::size_t folders = 64;      // private folders removed
    // A private folder without a complete record is left alone while anything in it changed
    // this recently: it may belong to a download that runs (one being set up, or one of a
    // program that writes no record).
    long unrecorded_age_seconds = 3600;
    // An empty one loses nothing when it goes, so it waits only this long: a download being
    // set up has written its record within moments. What a file system kept open for a while
    // after the end of its download (FUSE's hidden files) leaves such a folder.
    long empty_age_seconds = 60;
};

// Removes what killed runs left in `downloads_folder`: every `.download-XXXXXX` folder of
// this user whose lock can be taken, whose record does not keep it and that holds nothing but
// the engine's files and the record, with the claimed empty file that its record proves to
// be the download's own. A folder whose record is there but cannot be opened for writing
// (which the lock needs on NFS) waits whole for a later start. When `place_file` is given, the sweep reads on from where the last
// one that used it stopped (after the end, from the top again) and notes there where it
// stopped. Returns how many folders it removed.
std::size_t sweep_download_leftovers(const std::string& downloads_folder,
                                     const SweepLimits& limits = {},
                                     const std::string& place_file = {});

}  // namespace fw::gtk_backend
