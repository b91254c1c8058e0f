// The GTK backend's download files on a real folder: the engine's private folder, the move of
// the finished file onto the claimed name, and the clean-up, with the claimed name's
// placeholder replaced behind the program's back in every way that matters.
#include "framework/gtk/download_files.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <functional>

namespace {

namespace fs = std::filesystem;
using namespace fw::gtk_backend;

std::string read_file(const fs::path& path) {
    std::ifstream in(path, std::ios::binary);
    return std::string((std::istreambuf_iterator<char>(in)), {});
}

void write_file(const fs::path& path, const std::string& content) {
    std::ofstream(path, std::ios::binary) << content;
}

// A Downloads folder of its own, and a folder outside it, for one test.
class DownloadFiles : public testing::Test {
  protected:
    void SetUp() override {
        std::string pattern = (fs::temp_directory_path() / "marindel-files-XXXXXX").string();
        root_ = ::mkdtemp(pattern.data());
        fs::create_directory(downloads());
        fs::create_directory(outside());
    }
    void TearDown() override {
        std::error_code ec;
        fs::remove_all(root_, ec);
    }
    fs::path downloads() const { return root_ / "Downloads"; }
    fs::path outside() const { return root_ / "outside"; }

    // The hook's claim: the empty file holding the name, held as the backend holds it.
    HeldFile claim(const fs::path& path) {
        write_file(path, "");
        std::optional<HeldFile> held = hold_empty_file(path);
        EXPECT_TRUE(held);
        return held ? std::move(*held) : HeldFile(-1, {});
    }
    // The engine's finished file in a fresh private folder.
    std::string staged(const std::string& content) {
        std::optional<std::string> folder = make_private_folder(downloads());
        EXPECT_TRUE(folder);
        write_file(staged_file_path(*folder), content);
        return folder.value_or("");
    }

  private:
    fs::path root_;
};

TEST_F(DownloadFiles, PrivateFoldersAreFreshHiddenAndOnlyTheUsers) {
    std::optional<std::string> one = make_private_folder(downloads());
    std::optional<std::string> two = make_private_folder(downloads());
    ASSERT_TRUE(one && two);
    EXPECT_NE(*one, *two);
    EXPECT_EQ(fs::path(*one).parent_path(), downloads());
    EXPECT_EQ(fs::path(*one).filename().string()[0], '.');
    struct stat info {};
    ASSERT_EQ(::lstat(one->c_str(), &info), 0);
    EXPECT_TRUE(S_ISDIR(info.st_mode));
    EXPECT_EQ(info.st_mode & 07777, 0700u);
    EXPECT_FALSE(make_private_folder((downloads() / "missing").string()));
}

TEST_F(DownloadFiles, HoldsOnlyAnEmptyRegularFileNeverThroughALink) {
    write_file(downloads() / "empty", "");
    write_file(downloads() / "full", "x");
    write_file(outside() / "empty", "");
    fs::create_symlink(outside() / "empty", downloads() / "link");
    ASSERT_EQ(::mkfifo((downloads() / "fifo").c_str(), 0600), 0);
    EXPECT_TRUE(hold_empty_file(downloads() / "empty"));
    for (const char* name : {"full", "link", "fifo", "missing"})
        EXPECT_FALSE(hold_empty_file(downloads() / name)) << name;
}

TEST_F(DownloadFiles, TheFinishedFileTakesTheClaimedNameOfAnyLength) {
    for (std::string name :
         {std::string("report.pdf"), std::string(250, 'a') + ".pdf", std::string(255, 'b')}) {
        fs::path claimed = downloads() / name;
        HeldFile held = claim(claimed);
        const FileIdentity& placeholder = held.id();
        std::string folder = staged("the download");
        ASSERT_TRUE(move_into_place(folder, claimed, placeholder)) << name.size();
        EXPECT_EQ(read_file(claimed), "the download");
        EXPECT_TRUE(fs::is_regular_file(fs::symlink_status(claimed)));
        remove_private_folder(folder);
        EXPECT_FALSE(fs::exists(folder));
    }
    EXPECT_EQ(std::distance(fs::directory_iterator(downloads()), fs::directory_iterator()), 3);
}

// What stands at the claimed name when the download ends, instead of the placeholder.
struct ReplacedCase {
    const char* what;
    std::function<void(const fs::path& claimed, const fs::path& outside)> replace;
    bool placed;
};

TEST_F(DownloadFiles, NothingThatTookThePlaceholdersPlaceIsReplacedOrRemoved) {
    const std::vector<ReplacedCase> cases = {
        {"the user's file",
         [](const fs::path& c, const fs::path&) {
             fs::remove(c);
             write_file(c, "mine");
         },
         false},
        {"an empty file of the user's",
         [](const fs::path& c, const fs::path&) {
             fs::remove(c);
             write_file(c, "");
         },
         false},
        {"a link to a file outside",
         [](const fs::path& c, const fs::path& o) {
             fs::remove(c);
             fs::create_symlink(o / "target", c);
         },
         false},
        {"a folder",
         [](const fs::path& c, const fs::path&) {
             fs::remove(c);
             fs::create_directory(c);
         },
         false},
        {"nothing: the name is free", [](const fs::path& c, const fs::path&) { fs::remove(c); },
         true},
    };
    int n = 0;
    for (const ReplacedCase& c : cases) {
        fs::path claimed = downloads() / ("report-" + std::to_string(n++) + ".pdf");
        write_file(outside() / "target", "outside");
        HeldFile held = claim(claimed);
        const FileIdentity& placeholder = held.id();
        std::string folder = staged("the download");
        c.replace(claimed, outside());
        fs::file_status before = fs::symlink_status(claimed);
        std::string content = fs::is_regular_file(before) ? read_file(claimed) : "";

        EXPECT_EQ(move_into_place(folder, claimed, placeholder), c.placed) << c.what;
        remove_placeholder(claimed, placeholder, folder);
        remove_private_folder(folder);

        EXPECT_EQ(read_file(outside() / "target"), "outside") << c.what;
        EXPECT_FALSE(fs::exists(folder)) << c.what;
        if (c.placed) {
            EXPECT_EQ(read_file(claimed), "the download") << c.what;
            continue;
        }
        fs::file_status after = fs::symlink_status(claimed);
        EXPECT_EQ(after.type(), before.type()) << c.what;
        if (fs::is_regular_file(after)) {
            EXPECT_EQ(read_file(claimed), content) << c.what;
        }
    }
}

TEST_F(DownloadFiles, AnUnfinishedDownloadLeavesNothing) {
    for (bool with_folder : {true, false}) {
        fs::path claimed = downloads() / "cut.bin";
        HeldFile held = claim(claimed);
        const FileIdentity& placeholder = held.id();
        std::optional<std::string> folder;
        if (with_folder) {
            folder = staged("half of it");
            write_file(*folder + "/download.wkdownload", "half");
            fs::create_symlink(outside() / "target", *folder + "/link");
        }
        write_file(outside() / "target", "outside");
        remove_placeholder(claimed, placeholder, folder);
        if (folder)
            remove_private_folder(*folder);
        EXPECT_FALSE(fs::exists(fs::symlink_status(claimed))) << with_folder;
        EXPECT_TRUE(fs::is_empty(downloads())) << with_folder;
        EXPECT_EQ(read_file(outside() / "target"), "outside");
    }
}

TEST_F(DownloadFiles, APlaceholderReplacedBeforeTheEndStaysAsItIs) {
    fs::path claimed = downloads() / "cut.bin";
    HeldFile held = claim(claimed);
    const FileIdentity& placeholder = held.id();
    fs::remove(claimed);
    write_file(claimed, "");  // empty too, but another file
    remove_placeholder(claimed, placeholder, std::nullopt);
    EXPECT_TRUE(fs::exists(claimed));
    std::string folder = staged("");
    remove_placeholder(claimed, placeholder, folder);
    remove_private_folder(folder);
    EXPECT_TRUE(fs::exists(claimed));
    EXPECT_FALSE(fs::exists(folder));
}

TEST_F(DownloadFiles, AFolderInsideThePrivateFolderIsNotEntered) {
    std::string folder = staged("x");
    fs::create_directory(fs::path(folder) / "sub");
    write_file(fs::path(folder) / "sub/kept", "kept");
    remove_private_folder(folder);
    EXPECT_EQ(read_file(fs::path(folder) / "sub/kept"), "kept");
    EXPECT_FALSE(fs::exists(staged_file_path(folder)));
}

}  // namespace
