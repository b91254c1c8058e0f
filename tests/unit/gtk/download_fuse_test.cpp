// The download files on a FUSE mount with libfuse's default options, which keeps a file that
// is unlinked while open as a hidden ".fuse_hidden…" file until its last descriptor closes
// (as sshfs, exFAT or NTFS through FUSE do): a finished, failed or swept download leaves
// nothing there either. The file system is the passthrough of tests/e2e/fixture, mounted over
// the test's Downloads folder (root and /dev/fuse needed). Its release of a closed file comes
// a moment after the close, so the tests wait for the state they expect, within a bound.
// Mounted with NFS's locks too: the NFS client takes an flock lock as a byte-range lock over
// the whole file, which for an exclusive lock needs a descriptor open for writing; this
// machine's kernel may have no NFS client, so the passthrough takes locks the same way.
#include <signal.h>
#include <sys/mount.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <map>
#include <thread>

#include "download_folder_fixture.h"
#include "framework/gtk/download_files.h"
#include "framework/gtk/download_leftovers.h"

namespace {

namespace fs = std::filesystem;
using namespace fw::gtk_backend;
using download_test::read_file;
using download_test::write_file;
using Listing = std::map<std::string, std::string>;

// Mounted without rename flags (as sshfs, exFAT) or with them (the download then takes its
// name in an exchange that brings the placeholder into the private folder), or as NFS is:
// without rename flags, with its locks.
struct Mount {
    const char* name;
    bool rename_flags;
    bool nfs_locks;
};

void PrintTo(const Mount& mount, std::ostream* out) {
    *out << mount.name;
}

class DownloadsOnFuse : public download_test::DownloadFolderTest,
                        public testing::WithParamInterface<Mount> {
  protected:
    void SetUp() override {
        DownloadFolderTest::SetUp();
        if (::geteuid() != 0 || ::access("/dev/fuse", R_OK | W_OK) != 0)
            GTEST_SKIP() << "mounting a FUSE file system needs root and /dev/fuse";
        if (::access(FUSE_PASSTHROUGH, X_OK) != 0)
            GTEST_SKIP() << "no " << FUSE_PASSTHROUGH << " (libfuse3-dev missing at build time)";
        fs::create_directory(backing());
        // Made before the fork: the child of a process with threads may only exec.
        std::string flags =
            std::string("FUSE_RENAME_FLAGS=") + (GetParam().rename_flags ? "1" : "0");
        std::string locks = std::string("FUSE_NFS_LOCKS=") + (GetParam().nfs_locks ? "1" : "0");
        std::string from = backing().string(), at = downloads().string();
        char* const args[] = {const_cast<char*>(FUSE_PASSTHROUGH), from.data(), at.data(), nullptr};
        char* const env[] = {flags.data(), locks.data(), nullptr};
        daemon_ = ::fork();
        ASSERT_GE(daemon_, 0);
        if (daemon_ == 0) {
            ::execve(FUSE_PASSTHROUGH, args, env);
            ::_exit(127);
        }
        ASSERT_TRUE(wait_for([this] { return mounted() || exited(); })) << "the mount never came";
        ASSERT_TRUE(mounted()) << "the FUSE file system ended before it was mounted";
    }
    void TearDown() override {
        if (daemon_ > 0) {
            ::umount2(downloads().c_str(), MNT_DETACH);
            if (!wait_for([this] { return exited(); })) {
                ::kill(daemon_, SIGKILL);
                ::waitpid(daemon_, nullptr, 0);
            }
        }
        DownloadFolderTest::TearDown();
    }

    // The folder on the real disk that the mount shows as Downloads.
    fs::path backing() const { return downloads().parent_path() / "backing"; }

    // Everything in the folder on the disk, hidden files included, each with its content (a
    // folder as "/").
    Listing on_disk() const {
        Listing entries;
        for (const fs::directory_entry& e : fs::directory_iterator(backing()))
            entries[e.path().filename().string()] = e.is_directory() ? "/" : read_file(e.path());
        return entries;
    }
    // Waits until the disk holds `expected`; true when it did within the bound.
    bool disk_comes_to(const Listing& expected) {
        return wait_for([&] { return on_disk() == expected; });
    }

    // A download as the backend starts it on the mount: the claim, the private folder with
    // the engine's partial file, and the locked record.
    struct Started {
        std::optional<fw::ClaimedFile> claim;
        std::optional<PrivateFolder> folder;
        std::optional<DownloadRecord> record;
    };
    Started start(const std::string& name) {
        Started s;
        s.claim = claim_in_downloads(name);
        s.folder = make_private_folder(*s.claim);
        EXPECT_TRUE(s.folder);
        if (!s.folder)
            return s;
        write_file(staged_file_path(*s.folder), "the download");
        s.record = record_download(*s.claim, *s.folder);
        EXPECT_TRUE(s.record);
        return s;
    }

  private:
    template <typename Condition>
    static bool wait_for(Condition condition) {
        auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
        while (!condition()) {
            if (std::chrono::steady_clock::now() > deadline)
                return false;
            std::this_thread::sleep_for(std::chrono::milliseconds(20));
        }
        return true;
    }
    bool mounted() const {
        struct stat mount {
        }, parent{};
        return ::stat(downloads().c_str(), &mount) == 0 &&
               ::stat(downloads().parent_path().c_str(), &parent) == 0 &&
               mount.st_dev != parent.st_dev;
    }
    bool exited() {
        if (daemon_ <= 0)
            return true;
        if (::waitpid(daemon_, nullptr, WNOHANG) != daemon_)
            return false;
        daemon_ = -1;
        return true;
    }
    pid_t daemon_ = -1;
};

TEST_P(DownloadsOnFuse, AFinishedDownloadLeavesItsFileAlone) {
    Started download = start("report.pdf");
    ASSERT_TRUE(move_into_place(*download.folder, *download.claim));
    release_download_files(*download.claim, *download.folder, download.record);
    download.claim.reset();
    EXPECT_TRUE(disk_comes_to(Listing{{"report.pdf", "the download"}}))
        << "left: " << testing::PrintToString(on_disk());
}

TEST_P(DownloadsOnFuse, AFailedDownloadLeavesNothing) {
    Started download = start("report.pdf");
    remove_placeholder(*download.claim);
    release_download_files(*download.claim, *download.folder, download.record);
    download.claim.reset();
    EXPECT_TRUE(disk_comes_to(Listing{})) << "left: " << testing::PrintToString(on_disk());
}

TEST_P(DownloadsOnFuse, AKilledRunsLeftoversAreSweptWhole) {
    Started download = start("report.pdf");
    std::string folder = download.folder->name;
    download = Started{};  // the run dies: its descriptors close, its lock goes
    ASSERT_TRUE(disk_comes_to(Listing{{"report.pdf", ""}, {folder, "/"}}))
        << "left: " << testing::PrintToString(on_disk());
    EXPECT_EQ(sweep_download_leftovers(downloads()), 1u);
    EXPECT_TRUE(disk_comes_to(Listing{})) << "left: " << testing::PrintToString(on_disk());
}

// The lock of a running download holds on every mount: its record stays, whoever sweeps.
TEST_P(DownloadsOnFuse, ARunningDownloadIsNeverSwept) {
    Started running = start("report.pdf");
    ASSERT_TRUE(running.record);
    std::string folder = running.folder->name;
    EXPECT_EQ(sweep_download_leftovers(downloads()), 0u);
    EXPECT_TRUE(fs::exists(backing() / folder / RECORD_FILE_NAME));
    EXPECT_EQ(read_file(backing() / folder / STAGED_FILE_NAME), "the download");
}

INSTANTIATE_TEST_SUITE_P(Mounts, DownloadsOnFuse,
                         testing::Values(Mount{"WithoutRenameFlags", false, false},
                                         Mount{"WithRenameFlags", true, false},
                                         Mount{"WithNfsLocks", false, true}),
                         [](const testing::TestParamInfo<Mount>& info) { return info.param.name; });

}  // namespace
