// The record, lock and sweep of download leftovers on real folders. A run that was killed is
// played by dropping its DownloadRecord, which releases the lock as the process's death does;
// a running download (of this run or of another instance) by keeping it: flock locks belong
// to the open file, so the sweep's own open of the record conflicts in either case.
#include "framework/gtk/download_leftovers.h"

#include <sys/stat.h>

#include <cstdio>
#include <filesystem>
#include <functional>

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
    EXPECT_EQ(sweep(old), 2u);
    EXPECT_FALSE(fs::exists(bare) || fs::exists(torn));
    EXPECT_TRUE(fs::exists(downloads() / "report.pdf"));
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

// A folder left because it holds another program's file stays whoever sweeps, with all in it.
TEST_F(DownloadLeftovers, AFolderKeptForAnotherProgramsFileIsNeverSwept) {
    Started started = start("report.pdf");
    write_file(staged_file_path(*started.private_folder), "another program's file");
    started.record->keep_folder();
    started.kill();
    SweepLimits old;
    old.unrecorded_age_seconds = 0;
    EXPECT_EQ(sweep(old), 0u);
    EXPECT_TRUE(fs::exists(started.folder / STAGED_FILE_NAME));
    EXPECT_TRUE(fs::exists(started.folder / RECORD_FILE_NAME));
}

}  // namespace
