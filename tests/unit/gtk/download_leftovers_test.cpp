// The record, lock and sweep of download leftovers on real folders. A run that was killed is
// played by dropping its DownloadRecord, which releases the lock as the process's death does;
// a running download (of this run or of another instance) by keeping it: flock locks belong
// to the open file, so the sweep's own open of the record conflicts in either case.
#include "framework/gtk/download_leftovers.h"

#include <linux/fs.h>
#include <sys/ioctl.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <csignal>
#include <cstdio>
#include <cstring>
#include <ctime>
#include <filesystem>
#include <fstream>
#include <functional>
#include <future>
#include <set>
#include <thread>

#include "download_folder_fixture.h"

namespace {

namespace fs = std::filesystem;
using namespace fw::gtk_backend;
using download_test::write_file;

// The record's name field, encoded here on its own rather than with the program's encoder, so
// that the forged records below hold the format a killed run left, whatever the writer does.
std::string hex(const std::string& bytes) {
    std::string out;
    char pair[3];
    for (unsigned char c : bytes) {
        std::snprintf(pair, sizeof pair, "%02x", c);
        out += pair;
    }
    return out;
}

FileIdentity identity_of(const fs::path& path) {
    struct stat info {};
    EXPECT_EQ(::lstat(path.c_str(), &info), 0) << path;
    return FileIdentity{info.st_dev, info.st_ino};
}

class DownloadLeftovers : public download_test::DownloadFolderTest {
  protected:
    // A download as the backend starts it: the claimed empty file, held, its private folder
    // with partial data, and the record, locked while `record` lives. A killed run is played
    // by kill(): its descriptors close and its lock goes, as with the death of the process.
    struct Started {
        fs::path claimed;
        fs::path folder;
        std::optional<fw::ClaimedFile> claim;
        std::optional<PrivateFolder> private_folder;
        std::optional<DownloadRecord> record;
        void kill() {
            record.reset();
            private_folder.reset();
            claim.reset();
        }
    };
    Started start(const std::string& name) {
        Started started;
        started.claimed = downloads() / name;
        started.claim = claim_in_downloads(name);
        started.private_folder = make_private_folder(*started.claim);
        EXPECT_TRUE(started.private_folder);
        started.folder = started.private_folder->path;
        write_file(staged_file_path(*started.private_folder), "partial");
        started.record = record_download(*started.claim, *started.private_folder);
        EXPECT_TRUE(started.record);
        return started;
    }
    std::size_t sweep(SweepLimits limits = {}) {
        return sweep_download_leftovers(downloads(), limits);
    }
    // A private folder as mkdtemp makes one, with no record in it.
    std::string bare_private_folder() {
        std::string pattern = (downloads() / ".download-XXXXXX").string();
        EXPECT_NE(::mkdtemp(pattern.data()), nullptr);
        return pattern;
    }
};

TEST_F(DownloadLeftovers, AKilledRunsFolderAndPlaceholderGo) {
    Started one = start("report.pdf");
    Started two = start("notes\nwith a line break.txt");
    one.kill();
    two.kill();
    EXPECT_EQ(sweep(), 2u);
    EXPECT_TRUE(fs::is_empty(downloads()));
}

TEST_F(DownloadLeftovers, ARunningDownloadIsNeverSwept) {
    Started running = start("report.pdf");
    Started killed = start("other.pdf");
    killed.kill();
    EXPECT_EQ(sweep(), 1u);
    EXPECT_TRUE(fs::exists(running.claimed));
    EXPECT_TRUE(fs::exists(staged_file_path(*running.private_folder)));
    EXPECT_FALSE(fs::exists(killed.claimed));
    EXPECT_FALSE(fs::exists(killed.folder));
}

// Whatever stands at the claimed name and is not the placeholder itself stays; the private
// folder goes all the same.
TEST_F(DownloadLeftovers, OnlyTheVeryPlaceholderIsRemoved) {
    struct Case {
        const char* what;
        std::function<void(const fs::path& claimed)> replace;
    };
    const Case cases[] = {
        {"the user's own empty file",
         [](const fs::path& claimed) {
             fs::remove(claimed);
             write_file(claimed, "");
         }},
        {"the finished download", [](const fs::path& claimed) { write_file(claimed, "complete"); }},
        {"a link to an empty file",
         [this](const fs::path& claimed) {
             fs::remove(claimed);
             write_file(outside() / "empty", "");
             fs::create_symlink(outside() / "empty", claimed);
         }},
        {"a folder",
         [](const fs::path& claimed) {
             fs::remove(claimed);
             fs::create_directory(claimed);
         }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        Started killed = start("report.pdf");
        // Keep the placeholder's inode in use, so that the replacement cannot reuse it.
        fs::path kept = outside() / "kept";
        fs::create_hard_link(killed.claimed, kept);
        c.replace(killed.claimed);
        killed.kill();
        EXPECT_EQ(sweep(), 1u);
        EXPECT_TRUE(fs::exists(fs::symlink_status(killed.claimed)));
        EXPECT_FALSE(fs::exists(killed.folder));
        fs::remove_all(killed.claimed);
        fs::remove(kept);
        std::error_code ec;
        fs::remove(outside() / "empty", ec);
    }
}

// A record is believed only for a file in the Downloads folder that still has the recorded
// device, inode and birth: a stale or forged record removes no one's file.
TEST_F(DownloadLeftovers, ARecordNamesNothingOutsideNorAnotherFile) {
    write_file(downloads() / "users.txt", "");
    write_file(outside() / "empty", "");
    FileIdentity user = identity_of(downloads() / "users.txt");
    FileIdentity far = identity_of(outside() / "empty");
    struct Case {
        const char* what;
        std::string name;
        FileIdentity id;
        std::string birth;
    };
    const Case cases[] = {
        {"another birth", "users.txt", user, "b 1 0"},
        {"another birth kind", "users.txt", user, "c 1 0"},
        {"a path outside", "../outside/empty", far, "b 1 0"},
        {"a path outside, another device", "/etc/hostname", far, "b 1 0"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        std::string folder = bare_private_folder();
        write_file(fs::path(folder) / RECORD_FILE_NAME,
                   "talverin-download-record 1\nname " + hex(c.name) + "\ndevice " +
                       std::to_string(c.id.device) + "\ninode " + std::to_string(c.id.inode) +
                       "\nbirth " + c.birth + "\nend\n");
        EXPECT_EQ(sweep(), 1u);
        EXPECT_FALSE(fs::exists(folder));
    }
    EXPECT_TRUE(fs::exists(downloads() / "users.txt"));
    EXPECT_TRUE(fs::exists(outside() / "empty"));
}

// A folder being set up has no complete record for a moment: it is left alone until it is
// old, and even then the claimed file it cannot prove its own stays.
TEST_F(DownloadLeftovers, AFolderWithoutARecordGoesOnlyOnceOld) {
    write_file(downloads() / "report.pdf", "");
    std::string bare = bare_private_folder();
    std::string torn = bare_private_folder();
    write_file(fs::path(torn) / RECORD_FILE_NAME, "talverin-download-record 1\nname 61\n");
    EXPECT_EQ(sweep(), 0u);
    EXPECT_TRUE(fs::exists(bare) && fs::exists(torn));
    SweepLimits old;
    old.unrecorded_age_seconds = 0;
    old.empty_age_seconds = 0;
    EXPECT_EQ(sweep(old), 2u);
    EXPECT_FALSE(fs::exists(bare) || fs::exists(torn));
    EXPECT_TRUE(fs::exists(downloads() / "report.pdf"));
}

// Waits until `path` and everything in it has not changed for `seconds`.
void wait_until_unchanged(const fs::path& path, long seconds) {
    auto newest = [&path] {
        std::time_t latest = 0;
        auto take = [&latest](const fs::path& p) {
            struct stat info {};
            if (::lstat(p.c_str(), &info) == 0)
                latest = std::max({latest, info.st_mtime, info.st_ctime});
        };
        take(path);
        for (const fs::directory_entry& e : fs::directory_iterator(path)) take(e.path());
        return latest;
    };
    while (std::time(nullptr) - newest() < seconds) ::usleep(100 * 1000);
}

// A folder without a complete record may belong to a download that runs: one of a program
// that writes no record, or one being set up. While anything in it changed recently, it stays
// whole, even when the folder itself has not changed for long.
TEST_F(DownloadLeftovers, AFolderWithoutARecordStaysWhileAFileInItChanges) {
    std::string folder = bare_private_folder();
    fs::path growing = fs::path(folder) / "download.wkdownload";
    write_file(growing, "part");
    wait_until_unchanged(folder, 2);
    std::ofstream(growing, std::ios::app) << " and more";  // the folder itself stays as it was
    SweepLimits limits;
    limits.unrecorded_age_seconds = 2;
    EXPECT_EQ(sweep(limits), 0u);
    EXPECT_TRUE(fs::exists(growing));
    wait_until_unchanged(folder, 2);
    EXPECT_EQ(sweep(limits), 1u);
    EXPECT_FALSE(fs::exists(folder));
}

// An empty private folder loses nothing when it goes: it waits a minute, not the hour of a
// folder with files in it, so that what a FUSE mount's late close left goes at the next start.
TEST_F(DownloadLeftovers, AnEmptyFolderWithoutARecordGoesOnceUnchangedForAMinute) {
    std::string empty = bare_private_folder();
    std::string holding = bare_private_folder();
    write_file(fs::path(holding) / "download.wkdownload", "part");
    SweepLimits limits;
    limits.empty_age_seconds = 2;
    EXPECT_EQ(sweep(limits), 0u);
    EXPECT_TRUE(fs::exists(empty));
    wait_until_unchanged(empty, 2);
    wait_until_unchanged(holding, 2);
    EXPECT_EQ(sweep(limits), 1u);
    EXPECT_FALSE(fs::exists(empty));
    EXPECT_TRUE(fs::exists(fs::path(holding) / "download.wkdownload"));
}

// A sweep removes only the record and the engine's own files; anything else in a private
// folder, recorded or not, keeps the folder with everything in it.
TEST_F(DownloadLeftovers, OnlyAFolderOfTheProgramsOwnFilesIsSwept) {
    struct Case {
        const char* what;
        bool recorded;
        std::function<void(const fs::path& folder)> add;
        bool swept;
    };
    const Case cases[] = {
        {"the engine's files, no record", false,
         [](const fs::path& f) {
             write_file(f / "download", "done");
             write_file(f / "download.wkdownload", "part");
             write_file(f / "download.wkdownload~", "backup");
         },
         true},
        {"a torn record and the engine's file", false,
         [](const fs::path& f) {
             write_file(f / RECORD_FILE_NAME, "talverin-download-record 1\nname");
             write_file(f / "download.wkdownload", "part");
         },
         true},
        {"the engine's files of a killed run", true,
         [](const fs::path& f) { write_file(f / "download.wkdownload", "part"); }, true},
        {"a user's notes, no record", false,
         [](const fs::path& f) { write_file(f / "notes.txt", "mine"); }, false},
        {"a user's notes, recorded", true,
         [](const fs::path& f) { write_file(f / "notes.txt", "mine"); }, false},
        {"a link at the engine's name", false,
         [this](const fs::path& f) { fs::create_symlink(outside() / "target", f / "download"); },
         false},
        {"a folder at the engine's name", true,
         [](const fs::path& f) { fs::create_directory(f / "download.wkdownload"); }, false},
        {"a hidden file of a FUSE mount", false,
         [](const fs::path& f) { write_file(f / ".fuse_hidden0000000100000001", "open"); }, false},
    };
    SweepLimits old;
    old.unrecorded_age_seconds = 0;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        fs::path folder;
        if (c.recorded) {
            Started killed = start("report.pdf");
            folder = killed.folder;
            killed.kill();
        } else {
            folder = bare_private_folder();
        }
        c.add(folder);
        std::set<std::string> before;
        for (const fs::directory_entry& e : fs::directory_iterator(folder))
            before.insert(e.path().filename().string());

        EXPECT_EQ(sweep(old), c.swept ? 1u : 0u);
        EXPECT_EQ(fs::exists(folder), !c.swept);
        if (!c.swept) {
            std::set<std::string> after;
            for (const fs::directory_entry& e : fs::directory_iterator(folder))
                after.insert(e.path().filename().string());
            EXPECT_EQ(after, before);
        }
        empty_downloads();
    }
}

// Folders that are not the program's private folders are never entered.
TEST_F(DownloadLeftovers, OtherFoldersAndFilesAreUntouched) {
    fs::create_directory(downloads() / ".download-abc");     // not mkdtemp's length
    fs::create_directory(downloads() / ".download-ABCDEF");  // mode 0755
    fs::create_directory(downloads() / "photos");
    write_file(downloads() / ".download-ABCDEF" / "download", "theirs");
    write_file(downloads() / ".download-zzzzzz", "");  // a file, not a folder
    fs::create_directory(outside() / "target");
    ::chmod((outside() / "target").c_str(), 0700);
    fs::create_directory_symlink(outside() / "target", downloads() / ".download-linked");
    write_file(downloads() / "empty.txt", "");
    SweepLimits old;
    old.unrecorded_age_seconds = 0;
    EXPECT_EQ(sweep(old), 0u);
    EXPECT_EQ(std::distance(fs::directory_iterator(downloads()), fs::directory_iterator()), 6);
    EXPECT_TRUE(fs::exists(outside() / "target"));
}

TEST_F(DownloadLeftovers, OneSweepIsBounded) {
    for (int i = 0; i < 5; ++i) start("file" + std::to_string(i)).record.reset();
    SweepLimits limits;
    limits.folders = 2;
    EXPECT_EQ(sweep(limits), 2u);
    EXPECT_EQ(sweep(limits), 2u);
    EXPECT_EQ(sweep(limits), 1u);
    EXPECT_TRUE(fs::is_empty(downloads()));
}

TEST_F(DownloadLeftovers, ARecordIsNotWrittenTwiceNorOutsideAFolder) {
    Started started = start("report.pdf");
    EXPECT_FALSE(record_download(*started.claim, *started.private_folder));
    PrivateFolder gone{fw::UniqueFd(), "gone", (downloads() / "gone").string()};
    EXPECT_FALSE(record_download(*started.claim, gone));
}

// Each sweep reads a bounded number of entries, and the next goes on from where it stopped, so
// that every folder is reached in turn however many entries come first.
TEST_F(DownloadLeftovers, BoundedSweepsGoOnWhereTheLastStopped) {
    for (int i = 0; i < 60; ++i) write_file(downloads() / ("file" + std::to_string(i)), "");
    for (int i = 0; i < 3; ++i) start("killed" + std::to_string(i)).kill();
    std::string place = (outside() / "sweep-place").string();
    SweepLimits limits;
    limits.entries = 10;
    std::size_t swept = 0;
    for (int i = 0; i < 10; ++i) swept += sweep_download_leftovers(downloads(), limits, place);
    EXPECT_EQ(swept, 3u);
    for (const fs::directory_entry& e : fs::directory_iterator(downloads()))
        EXPECT_EQ(e.path().filename().string().rfind(".download-", 0), std::string::npos)
            << e.path();
}

// A place noted for another folder is not taken for this one's.
TEST_F(DownloadLeftovers, APlaceOfAnotherFolderStartsAtTheTop) {
    std::string place = (outside() / "sweep-place").string();
    write_file(place, "talverin-download-sweep 1\n1 2 1000000\n");
    start("report.pdf").kill();
    SweepLimits limits;
    limits.entries = 10;
    EXPECT_EQ(sweep_download_leftovers(downloads(), limits, place), 1u);
}

// A record marked "keep" is written whole or not at all: when the file system takes no more
// than a few bytes, the old record stays as it was and a mark keeps the folder instead.
TEST_F(DownloadLeftovers, AKeepThatCannotBeWrittenWholeStillKeepsTheFolder) {
    Started started = start("report.pdf");
    write_file(staged_file_path(*started.private_folder), "another program's file");
    struct rlimit before {};
    ASSERT_EQ(::getrlimit(RLIMIT_FSIZE, &before), 0);
    struct rlimit small = before;
    small.rlim_cur = 16;
    auto old_handler = ::signal(SIGXFSZ, SIG_IGN);
    ASSERT_EQ(::setrlimit(RLIMIT_FSIZE, &small), 0);
    started.record->keep_folder(*started.private_folder);
    ::setrlimit(RLIMIT_FSIZE, &before);
    ::signal(SIGXFSZ, old_handler);
    started.kill();
    SweepLimits old;
    old.unrecorded_age_seconds = 0;
    EXPECT_EQ(sweep(old), 0u);
    EXPECT_EQ(download_test::read_file(started.folder / STAGED_FILE_NAME),
              "another program's file");
}

// A folder or file made unchangeable: chattr +i as root; as another user, write permission
// taken away, which the program meets the same way. Undone with the object.
class Unchangeable {
  public:
    explicit Unchangeable(const fs::path& path) : path_(path) { ok_ = set(true); }
    ~Unchangeable() { set(false); }
    bool ok() const { return ok_; }

  private:
    bool set(bool on) {
        if (::geteuid() != 0) {
            struct stat info {};
            if (::stat(path_.c_str(), &info) != 0)
                return false;
            mode_t mode = info.st_mode & 07777;
            return ::chmod(path_.c_str(), on ? (mode & ~0222) : (mode | 0200)) == 0;
        }
        fw::UniqueFd fd(::open(path_.c_str(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC));
        int flags = 0;
        if (!fd || ::ioctl(fd.get(), FS_IOC_GETFLAGS, &flags) != 0)
            return false;
        flags = on ? (flags | FS_IMMUTABLE_FL) : (flags & ~FS_IMMUTABLE_FL);
        return ::ioctl(fd.get(), FS_IOC_SETFLAGS, &flags) == 0;
    }
    fs::path path_;
    bool ok_ = false;
};

// The download fails, and its empty claimed file cannot be removed: the record that names it
// stays, so that a start after Downloads takes changes again removes both.
TEST_F(DownloadLeftovers, WhatAFailureCouldNotRemoveKeepsItsRecord) {
    Started started = start("report.pdf");
    {
        Unchangeable frozen(downloads());
        ASSERT_TRUE(frozen.ok()) << "cannot make " << downloads() << " unchangeable";
        EXPECT_FALSE(move_into_place(*started.private_folder, *started.claim));
        remove_placeholder(*started.claim);
        release_download_files(*started.claim, *started.private_folder, started.record);
        EXPECT_TRUE(fs::exists(started.claimed));
    }
    EXPECT_FALSE(fs::exists(started.folder / STAGED_FILE_NAME)) << "the failed data goes";
    started.kill();
    EXPECT_EQ(sweep(), 1u);
    EXPECT_TRUE(fs::is_empty(downloads()));
}

// A folder left because it holds another program's file stays whoever sweeps, with all in it.
TEST_F(DownloadLeftovers, AFolderKeptForAnotherProgramsFileIsNeverSwept) {
    Started started = start("report.pdf");
    write_file(staged_file_path(*started.private_folder), "another program's file");
    started.record->keep_folder(*started.private_folder);
    started.kill();
    SweepLimits old;
    old.unrecorded_age_seconds = 0;
    EXPECT_EQ(sweep(old), 0u);
    EXPECT_TRUE(fs::exists(started.folder / STAGED_FILE_NAME));
    EXPECT_TRUE(fs::exists(started.folder / RECORD_FILE_NAME));
}

// A record that cannot be opened for writing (here made unchangeable) cannot be locked on
// NFS, where an exclusive lock needs a descriptor open for writing: the folder, its files and
// the claimed file wait whole for a start that can open it.
TEST_F(DownloadLeftovers, ARecordThatCannotBeOpenedForWritingKeepsItsFolderForLater) {
    Started killed = start("report.pdf");
    killed.kill();
    {
        Unchangeable frozen(killed.folder / RECORD_FILE_NAME);
        ASSERT_TRUE(frozen.ok()) << "cannot make the record unchangeable";
        EXPECT_EQ(sweep(), 0u);
        EXPECT_TRUE(fs::exists(killed.claimed));
        EXPECT_EQ(download_test::read_file(killed.folder / STAGED_FILE_NAME), "partial");
    }
    EXPECT_EQ(sweep(), 1u);
    EXPECT_TRUE(fs::is_empty(downloads()));
}

// Any error but a missing record (too many open files, no permission, the disk) says nothing
// of whether a download runs: even a folder unchanged for long stays whole for a later start.
TEST_F(DownloadLeftovers, ARecordThatCannotBeOpenedIsNoMissingRecord) {
    static int open_error = 0;
    auto failing_openat = [](int folder, const char* name, int flags, mode_t mode) {
        if (std::string(name) == RECORD_FILE_NAME) {
            errno = open_error;
            return -1;
        }
        return real_file_calls().openat(folder, name, flags, mode);
    };
    SweepLimits old;
    old.unrecorded_age_seconds = 0;
    for (int error : {EMFILE, ENFILE, EACCES, EIO, ENOMEM}) {
        SCOPED_TRACE(std::strerror(error));
        Started running = start("report.pdf");
        open_error = error;
        file_calls().openat = failing_openat;
        std::size_t swept = sweep(old);
        file_calls() = real_file_calls();
        EXPECT_EQ(swept, 0u);
        EXPECT_TRUE(fs::exists(running.claimed));
        EXPECT_EQ(download_test::read_file(running.folder / STAGED_FILE_NAME), "partial");
        running.kill();
        EXPECT_EQ(sweep(), 1u) << "swept once the record opens";
        EXPECT_TRUE(fs::is_empty(downloads()));
        empty_downloads();
    }
}

// Runs one sweep noting its place in `place` on a thread of its own; false when it has not
// ended within the bound (a FIFO holding it), after which `release` lets it go.
bool sweep_ends_in_time(const fs::path& downloads, const std::string& place,
                        const std::function<void()>& release) {
    std::packaged_task<std::size_t()> task(
        [downloads, place] { return sweep_download_leftovers(downloads, {}, place); });
    std::future<std::size_t> done = task.get_future();
    std::thread sweeping(std::move(task));
    bool in_time = done.wait_for(std::chrono::seconds(10)) == std::future_status::ready;
    if (!in_time)
        release();
    sweeping.join();
    return in_time;
}

// What stands at the names of the place file, or of the file written beside it, is never
// written through nor waited on: a FIFO, a hard link to a user's file, a huge file, a folder.
TEST_F(DownloadLeftovers, ThePlaceFileMeetsNothingOfAnyoneElse) {
    const fs::path place = outside() / "download-sweep";
    const fs::path users = outside() / "users-file";
    struct Case {
        const char* what;
        std::function<void()> plant;
        fs::path planted;  // a FIFO's path, opened by the test to let a held sweep go
    };
    const Case cases[] = {
        {"a FIFO at the fresh name", [&] { ::mkfifo((place.string() + ".new").c_str(), 0600); },
         place.string() + ".new"},
        {"a FIFO at the place", [&] { ::mkfifo(place.c_str(), 0600); }, place},
        {"a hard link at the fresh name",
         [&] { fs::create_hard_link(users, place.string() + ".new"); },
         {}},
        {"a hard link at the place", [&] { fs::create_hard_link(users, place); }, {}},
        {"a link at the place", [&] { fs::create_symlink(users, place); }, {}},
        {"a huge file at the place",
         [&] {
             std::ofstream huge(place, std::ios::binary);
             huge << "talverin-download-sweep 1\n";
             huge << std::string(8 << 20, '9');
         },
         {}},
        {"a folder at the place", [&] { fs::create_directory(place); }, {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        write_file(users, "the user's own");
        c.plant();
        start("report.pdf").kill();
        bool in_time = sweep_ends_in_time(downloads(), place.string(), [&] {
            // Whoever waits on the FIFO, to read or to write, goes on.
            fw::UniqueFd reader(::open(c.planted.c_str(), O_RDONLY | O_NONBLOCK));
            fw::UniqueFd writer(::open(c.planted.c_str(), O_WRONLY | O_NONBLOCK));
            std::this_thread::sleep_for(std::chrono::milliseconds(200));
        });
        EXPECT_TRUE(in_time) << "the sweep waited on the FIFO";
        EXPECT_TRUE(fs::is_empty(downloads())) << "the killed run's folder was not swept";
        EXPECT_EQ(download_test::read_file(users), "the user's own");
        for (const fs::path& p : {place, fs::path(place.string() + ".new"), users})
            fs::remove_all(p);
        EXPECT_TRUE(fs::is_empty(outside())) << "a fresh file was left beside the place";
        empty_downloads();
    }
}

}  // namespace
