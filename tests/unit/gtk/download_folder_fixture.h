// A test's own Downloads folder on a real file system, with a folder outside it, and the
// claim of a name in it as the download hook makes one.
#pragma once

#include <fcntl.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <string>

#include "framework/gtk/download_files.h"

namespace download_test {

namespace fs = std::filesystem;

inline void write_file(const fs::path& path, const std::string& content) {
    std::ofstream(path, std::ios::binary) << content;
}

inline std::string read_file(const fs::path& path) {
    std::ifstream in(path, std::ios::binary);
    return std::string((std::istreambuf_iterator<char>(in)), {});
}

// A fresh temporary folder for each test, holding "Downloads" and "outside"; removed after.
class DownloadFolderTest : public testing::Test {
  protected:
    void SetUp() override {
        std::string pattern = (fs::temp_directory_path() / "marindel-downloads-XXXXXX").string();
        ASSERT_NE(::mkdtemp(pattern.data()), nullptr);
        root_ = pattern;
        fs::create_directory(downloads());
        fs::create_directory(outside());
    }
    void TearDown() override {
        std::error_code ec;
        fs::remove_all(root_, ec);
    }
    fs::path downloads() const { return root_ / "Downloads"; }
    fs::path outside() const { return root_ / "outside"; }
    // Downloads emptied, for the next case of a table.
    void empty_downloads() const {
        fs::remove_all(downloads());
        fs::create_directory(downloads());
    }

    // The hook's claim of `name`: the folder opened once, the empty file created in it and
    // held. It has no series of further names.
    fw::ClaimedFile claim_in_downloads(const std::string& name) const {
        fw::ClaimedFile c;
        c.folder.reset(::open(downloads().c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
        c.folder_path = downloads().string();
        c.file.reset(::openat(c.folder.get(), name.c_str(), O_WRONLY | O_CREAT | O_EXCL, 0666));
        EXPECT_TRUE(c.file) << name;
        c.name = name;
        return c;
    }

  private:
    fs::path root_;
};

}  // namespace download_test
