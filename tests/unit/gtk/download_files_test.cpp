// The GTK backend's download files on a real folder: the engine's private folder, the move of
// the finished file onto the claimed name, and the clean-up, with the claimed name's
// placeholder replaced behind the program's back in every way that matters, and with the
// answers of file systems that have no rename flags put in place of the real calls.
#include "framework/gtk/download_files.h"

#include <sys/stat.h>

#include <cerrno>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <map>
#include <utility>

#include "download_folder_fixture.h"
#include "framework/gtk/gtk_runtime.h"

namespace {

namespace fs = std::filesystem;
using namespace fw::gtk_backend;
using download_test::write_file;

using download_test::read_file;

// Replaced calls answer with the error of the case; a test's own action may run first.
struct Injected {
    int rename_flags_error = 0;           // every renameat2 with flags fails with this
    int rename_flags_once = 0;            // the next renameat2 with flags fails with this, once
    int rename_error = 0;                 // every plain renameat fails with this
    int open_error = 0;                   // every openat fails with this
    std::function<void()> before_rename;  // runs once, before the next rename of any kind
};
Injected injected;
// Runs once, before the next unlinkat.
std::function<void()> before_unlink;

void run_before_rename() {
    if (injected.before_rename) {
        std::function<void()> action = std::move(injected.before_rename);
        injected.before_rename = nullptr;
        action();
    }
}

int fake_renameat2(int a, const char* from, int b, const char* to, unsigned int flags) {
    run_before_rename();
    if (flags != 0 && injected.rename_flags_once != 0) {
        errno = std::exchange(injected.rename_flags_once, 0);
        return -1;
    }
    if (flags != 0 && injected.rename_flags_error != 0) {
        errno = injected.rename_flags_error;
        return -1;
    }
    return real_file_calls().renameat2(a, from, b, to, flags);
}

int fake_renameat(int a, const char* from, int b, const char* to) {
    run_before_rename();
    if (injected.rename_error != 0) {
        errno = injected.rename_error;
        return -1;
    }
    return real_file_calls().renameat(a, from, b, to);
}

int fake_openat(int folder, const char* name, int flags, mode_t mode) {
    if (injected.open_error != 0) {
        errno = injected.open_error;
        return -1;
    }
    return real_file_calls().openat(folder, name, flags, mode);
}

int fake_unlinkat(int folder, const char* name, int flags) {
    if (before_unlink) {
        std::function<void()> action = std::move(before_unlink);
        before_unlink = nullptr;
        action();
    }
    return real_file_calls().unlinkat(folder, name, flags);
}

// A Downloads folder of its own, and a folder outside it, for one test; the system calls go
// through the injecting fakes, which pass everything on until a test sets an error.
class DownloadFiles : public download_test::DownloadFolderTest {
  protected:
    void SetUp() override {
        DownloadFolderTest::SetUp();
        injected = Injected{};
        before_unlink = nullptr;
        file_calls() = FileCalls{&fake_renameat2, &fake_renameat, &fake_openat, &fake_unlinkat};
    }
    void TearDown() override {
        file_calls() = real_file_calls();
        injected = Injected{};
        DownloadFolderTest::TearDown();
    }

    // The hook's claim of `name`, with the series "stem (n).ext" of download_naming.
    fw::ClaimedFile claim(const std::string& name) {
        fw::ClaimedFile c = claim_in_downloads(name);
        c.names = [name](std::uint64_t n) {
            size_t dot = name.rfind('.');
            std::string stem = dot == std::string::npos ? name : name.substr(0, dot);
            std::string ext = dot == std::string::npos ? "" : name.substr(dot);
            return n == 0 ? name : stem + " (" + std::to_string(n) + ")" + ext;
        };
        return c;
    }
    // The engine's finished file in a fresh private folder.
    PrivateFolder staged(const fw::ClaimedFile& c, const std::string& content) {
        std::optional<PrivateFolder> folder = make_private_folder(c);
        EXPECT_TRUE(folder);
        if (!folder)
            return PrivateFolder{};
        write_file(staged_file_path(*folder), content);
        return std::move(*folder);
    }
    // Everything in Downloads, each entry with its content (a link as "-> target", a folder
    // as "/").
    std::map<std::string, std::string> listing() const {
        std::map<std::string, std::string> entries;
        for (const fs::directory_entry& e : fs::directory_iterator(downloads())) {
            fs::file_status s = fs::symlink_status(e.path());
            entries[e.path().filename().string()] =
                fs::is_symlink(s)     ? "-> " + fs::read_symlink(e.path()).string()
                : fs::is_directory(s) ? "/"
                                      : read_file(e.path());
        }
        return entries;
    }
};

using Listing = std::map<std::string, std::string>;

TEST_F(DownloadFiles, PrivateFoldersAreFreshHiddenAndOnlyTheUsers) {
    fw::ClaimedFile c = claim("report.pdf");
    std::optional<PrivateFolder> one = make_private_folder(c);
    std::optional<PrivateFolder> two = make_private_folder(c);
    ASSERT_TRUE(one && two);
    EXPECT_NE(one->name, two->name);
    EXPECT_EQ(fs::path(one->path).parent_path(), downloads());
    EXPECT_EQ(one->name[0], '.');
    EXPECT_EQ(staged_file_path(*one), one->path + "/download");
    struct stat info {};
    ASSERT_EQ(::lstat(one->path.c_str(), &info), 0);
    EXPECT_TRUE(S_ISDIR(info.st_mode));
    EXPECT_EQ(info.st_mode & 07777, 0700u);
    remove_private_folder(c.folder.get(), *one);
    remove_private_folder(c.folder.get(), *two);
    EXPECT_EQ(listing(), (Listing{{"report.pdf", ""}}));
}

TEST_F(DownloadFiles, TheFinishedFileTakesTheClaimedNameOfAnyLength) {
    for (std::string name :
         {std::string("report.pdf"), std::string(250, 'a') + ".pdf", std::string(255, 'b')}) {
        fw::ClaimedFile c = claim(name);
        PrivateFolder folder = staged(c, "the download");
        ASSERT_TRUE(move_into_place(folder, c)) << name.size();
        EXPECT_EQ(c.name, name);
        EXPECT_EQ(c.path(), (downloads() / name).string());
        EXPECT_EQ(read_file(downloads() / name), "the download");
        EXPECT_TRUE(fs::is_regular_file(fs::symlink_status(downloads() / name)));
        remove_private_folder(c.folder.get(), folder);
        EXPECT_FALSE(fs::exists(folder.path));
    }
    EXPECT_EQ(listing().size(), 3u);
}

// The calls as a file system answers them: all flags known, or none (FUSE: EINVAL; an old
// kernel: ENOSYS; some file systems: EPERM).
struct FileSystemCase {
    const char* what;
    int rename_flags_error;
};
const FileSystemCase FILE_SYSTEMS[] = {
    {"rename flags", 0},
    {"no rename flags (EINVAL)", EINVAL},
    {"no rename flags (ENOSYS)", ENOSYS},
    {"no rename flags (EPERM)", EPERM},
};

// What stands at the claimed name when the download ends, instead of the placeholder.
struct ReplacedCase {
    const char* what;
    std::function<void(const fs::path& claimed, const fs::path& outside)> replace;
    const char* saved_as;
};

TEST_F(DownloadFiles, WhatTookThePlaceholdersPlaceStaysAndTheDownloadTakesTheNextName) {
    const std::vector<ReplacedCase> cases = {
        {"the user's file",
         [](const fs::path& c, const fs::path&) {
             fs::remove(c);
             write_file(c, "mine");
         },
         "report (1).pdf"},
        {"an empty file of the user's",
         [](const fs::path& c, const fs::path&) {
             fs::remove(c);
             write_file(c, "");
         },
         "report (1).pdf"},
        {"the placeholder itself, written into",
         [](const fs::path& c, const fs::path&) { write_file(c, "mine"); }, "report (1).pdf"},
        {"a link to a file outside",
         [](const fs::path& c, const fs::path& o) {
             fs::remove(c);
             fs::create_symlink(o / "target", c);
         },
         "report (1).pdf"},
        {"a folder",
         [](const fs::path& c, const fs::path&) {
             fs::remove(c);
             fs::create_directory(c);
         },
         "report (1).pdf"},
        {"nothing: the name is free", [](const fs::path& c, const fs::path&) { fs::remove(c); },
         "report.pdf"},
    };
    for (const FileSystemCase& system : FILE_SYSTEMS) {
        for (const ReplacedCase& c : cases) {
            std::string what = std::string(system.what) + ", " + c.what;
            injected.rename_flags_error = system.rename_flags_error;
            write_file(outside() / "target", "outside");
            fw::ClaimedFile claimed = claim("report.pdf");
            write_file(downloads() / "report (2).pdf", "kept");
            PrivateFolder folder = staged(claimed, "the download");
            c.replace(downloads() / "report.pdf", outside());
            Listing expected = listing();
            expected.erase(folder.name);
            expected[c.saved_as] = "the download";

            EXPECT_TRUE(move_into_place(folder, claimed)) << what;
            EXPECT_EQ(claimed.path(), (downloads() / c.saved_as).string()) << what;
            remove_private_folder(claimed.folder.get(), folder);

            EXPECT_EQ(listing(), expected) << what;
            EXPECT_EQ(read_file(outside() / "target"), "outside") << what;
            empty_downloads();
        }
    }
}

TEST_F(DownloadFiles, ANameTakenAsTheDownloadIsPlacedIsNeverReplacedNorItsFileStranded) {
    // The other program empties the name and creates its own file there at the last moment:
    // right before the first rename of the placement.
    for (const FileSystemCase& system : FILE_SYSTEMS) {
        injected.rename_flags_error = system.rename_flags_error;
        fw::ClaimedFile claimed = claim("report.pdf");
        PrivateFolder folder = staged(claimed, "the download");
        fs::path name = downloads() / "report.pdf";
        injected.before_rename = [name] {
            fs::remove(name);
            write_file(name, "theirs");
        };
        EXPECT_TRUE(move_into_place(folder, claimed)) << system.what;
        remove_private_folder(claimed.folder.get(), folder);
        EXPECT_EQ(listing(),
                  (Listing{{"report.pdf", "theirs"}, {"report (1).pdf", "the download"}}))
            << system.what;
        empty_downloads();
    }
}

// The errors that a rename, or the claim of a further name, may answer, and what becomes of
// the download: placed under `saved_as`, or failed ("") with its placeholder removed and
// nothing else in Downloads touched.
struct ErrorCase {
    const char* what;
    Injected errors;
    bool replace_placeholder;  // another file holds the name when the download ends
    const char* saved_as;
};

TEST_F(DownloadFiles, EveryErrorEndsPlacedOrFailedWithNothingLeftBehind) {
    const std::vector<ErrorCase> cases = {
        {"rename flags unknown (EINVAL), plain rename works",
         {EINVAL, 0, 0, 0, {}},
         false,
         "report.pdf"},
        {"rename flags unknown (ENOSYS), name taken",
         {ENOSYS, 0, 0, 0, {}},
         true,
         "report (1).pdf"},
        {"rename flags unknown (EPERM), name taken", {EPERM, 0, 0, 0, {}}, true, "report (1).pdf"},
        {"another file system (EXDEV)", {EXDEV, 0, 0, 0, {}}, false, ""},
        {"no permission (EACCES)", {EACCES, 0, 0, 0, {}}, false, ""},
        {"the name is busy (EBUSY)", {EBUSY, 0, 0, 0, {}}, false, ""},
        {"no rename flags, and the plain rename fails (EXDEV)",
         {EINVAL, 0, EXDEV, 0, {}},
         false,
         ""},
        {"no rename flags, and the plain rename fails (EPERM)",
         {EINVAL, 0, EPERM, 0, {}},
         false,
         ""},
        {"a name reported missing once (ENOENT)", {0, ENOENT, 0, 0, {}}, false, "report.pdf"},
        {"name taken, and no further name can be made (EACCES)", {0, 0, 0, EACCES, {}}, true, ""},
        {"name taken, and no further name can be made (EPERM)",
         {EINVAL, 0, 0, EPERM, {}},
         true,
         ""},
    };
    for (const ErrorCase& c : cases) {
        fw::ClaimedFile claimed = claim("report.pdf");
        PrivateFolder folder = staged(claimed, "the download");
        if (c.replace_placeholder) {
            fs::remove(downloads() / "report.pdf");
            write_file(downloads() / "report.pdf", "theirs");
        }
        Listing before = listing();
        before.erase(folder.name);
        injected = c.errors;

        bool placed = move_into_place(folder, claimed);
        if (!placed)
            remove_placeholder(claimed);
        remove_private_folder(claimed.folder.get(), folder);
        injected = Injected{};

        EXPECT_EQ(placed, std::string(c.saved_as) != "") << c.what;
        Listing expected = before;
        if (!c.replace_placeholder)
            expected.erase("report.pdf");
        if (placed)
            expected[c.saved_as] = "the download";
        EXPECT_EQ(listing(), expected) << c.what;
        empty_downloads();
    }
}

TEST_F(DownloadFiles, AMissingPrivateFolderIsAFailureThatStillRemovesThePlaceholder) {
    for (const FileSystemCase& system : FILE_SYSTEMS) {
        injected.rename_flags_error = system.rename_flags_error;
        fw::ClaimedFile claimed = claim("report.pdf");
        PrivateFolder folder = staged(claimed, "the download");
        fs::remove_all(folder.path);
        EXPECT_FALSE(move_into_place(folder, claimed)) << system.what;
        remove_placeholder(claimed);
        remove_private_folder(claimed.folder.get(), folder);
        EXPECT_EQ(listing(), Listing{}) << system.what;
    }
}

TEST_F(DownloadFiles, ADownloadsFolderSwappedMidDownloadCannotSplitTheSteps) {
    fw::ClaimedFile claimed = claim("report.pdf");
    PrivateFolder folder = staged(claimed, "the download");
    // The folder moves away and another takes its path, with a file of the claimed name.
    fs::rename(downloads(), outside() / "moved");
    fs::create_directory(downloads());
    write_file(downloads() / "report.pdf", "");

    EXPECT_TRUE(move_into_place(folder, claimed));
    remove_private_folder(claimed.folder.get(), folder);
    EXPECT_EQ(listing(), (Listing{{"report.pdf", ""}})) << "the new folder is not touched";
    EXPECT_EQ(read_file(outside() / "moved/report.pdf"), "the download");
    EXPECT_EQ(std::distance(fs::directory_iterator(outside() / "moved"), fs::directory_iterator()),
              1);
}

TEST_F(DownloadFiles, AnUnfinishedDownloadLeavesNothing) {
    fw::ClaimedFile claimed = claim("cut.bin");
    PrivateFolder folder = staged(claimed, "half of it");
    write_file(folder.path + "/download.wkdownload", "half");
    write_file(outside() / "target", "outside");
    fs::create_symlink(outside() / "target", folder.path + "/link");
    remove_placeholder(claimed);
    remove_private_folder(claimed.folder.get(), folder);
    EXPECT_EQ(listing(), Listing{});
    EXPECT_EQ(read_file(outside() / "target"), "outside");
}

// At the end of the program the engine is not stopped: it may finish the download, renaming
// its temporary within the private folder, just as the folder is being emptied.
TEST_F(DownloadFiles, WhatTheEngineRenamesAsTheFolderGoesGoesToo) {
    fw::ClaimedFile claimed = claim("late.bin");
    std::optional<PrivateFolder> folder = make_private_folder(claimed);
    ASSERT_TRUE(folder);
    write_file(folder->path + "/download.wkdownload", "all of it");
    int fd = folder->fd.get();
    before_unlink = [fd] { ::renameat(fd, "download.wkdownload", fd, "download"); };
    remove_placeholder(claimed);
    remove_private_folder(claimed.folder.get(), *folder);
    EXPECT_EQ(listing(), Listing{});
}

// At the end of the program the engine's report of a finished download may not have come:
// what stands in the private folder decides whether it is kept.
TEST_F(DownloadFiles, OnlyAWholeStagedFileCountsAsFinished) {
    struct Case {
        const char* what;
        std::string staged;   // at the staged name, as the engine left it; "-" for nothing
        std::string writing;  // in the engine's file beside it; "-" for none
        std::uint64_t announced;
        bool complete;
    };
    const Case cases[] = {
        {"nothing written yet", "-", "-", 0, false},
        {"being written", "", "half", 8, false},
        {"being written, no length announced", "", "half", 0, false},
        {"being written beside a full staged file", "all of it", "all of it", 9, false},
        {"renamed, whole", "all of it", "-", 9, true},
        {"renamed, longer than announced (decoded)", "all of it", "-", 4, true},
        {"renamed, no length announced", "all of it", "-", 0, true},
        {"renamed, cut short", "all of", "-", 9, false},
        {"failed: the engine's empty file alone", "", "-", 0, false},
    };
    for (const Case& c : cases) {
        fw::ClaimedFile claimed = claim("end.bin");
        std::optional<PrivateFolder> folder = make_private_folder(claimed);
        ASSERT_TRUE(folder) << c.what;
        if (c.staged != "-")
            write_file(staged_file_path(*folder), c.staged);
        if (c.writing != "-")
            write_file(staged_file_path(*folder) + ".wkdownload", c.writing);
        EXPECT_EQ(staged_file_complete(*folder, c.announced), c.complete) << c.what;
        remove_placeholder(claimed);
        remove_private_folder(claimed.folder.get(), *folder);
    }

    fw::ClaimedFile claimed = claim("odd.bin");
    std::optional<PrivateFolder> folder = make_private_folder(claimed);
    ASSERT_TRUE(folder);
    write_file(outside() / "target", "outside, long enough");
    fs::create_symlink(outside() / "target", folder->path + "/download");
    EXPECT_FALSE(staged_file_complete(*folder, 0)) << "a link at the staged name";
    fs::remove(folder->path + "/download");
    fs::create_directory(folder->path + "/download");
    EXPECT_FALSE(staged_file_complete(*folder, 0)) << "a folder at the staged name";
    EXPECT_FALSE(staged_file_complete(PrivateFolder{}, 0)) << "no private folder";
}

TEST_F(DownloadFiles, APlaceholderReplacedBeforeTheEndStaysAsItIs) {
    fw::ClaimedFile claimed = claim("cut.bin");
    PrivateFolder folder = staged(claimed, "");
    fs::remove(downloads() / "cut.bin");
    write_file(downloads() / "cut.bin", "");  // empty too, but another file
    remove_placeholder(claimed);
    remove_private_folder(claimed.folder.get(), folder);
    EXPECT_EQ(listing(), (Listing{{"cut.bin", ""}}));
}

TEST_F(DownloadFiles, AFolderInsideThePrivateFolderIsNotEntered) {
    fw::ClaimedFile claimed = claim("x");
    PrivateFolder folder = staged(claimed, "x");
    std::string path = folder.path;
    fs::create_directory(fs::path(path) / "sub");
    write_file(fs::path(path) / "sub/kept", "kept");
    remove_private_folder(claimed.folder.get(), folder);
    EXPECT_EQ(read_file(fs::path(path) / "sub/kept"), "kept");
    EXPECT_FALSE(fs::exists(path + "/download"));
}

}  // namespace

namespace {

// A download claims a destination only while nothing has ended it: one ended as lost (and
// reported so) or one that asks once the program ends would leave a name, a private folder
// and a record that nothing tidies, and the next start's sweep would take its data.
TEST(DownloadDestinations, AreClaimedOnlyBeforeTheDownloadsOrTheProgramsEnd) {
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    EXPECT_TRUE(destination_may_be_claimed(false));
    EXPECT_FALSE(destination_may_be_claimed(true)) << "a download already ended";
    // The end of the program is for good, so it is tried in a child process of its own.
    EXPECT_EXIT(
        {
            end_running_downloads();
            std::_Exit(destination_may_be_claimed(false) ? 1 : 0);
        },
        testing::ExitedWithCode(0), "")
        << "a download that asks once the program ends";
}

}  // namespace
