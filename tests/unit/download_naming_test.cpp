// File naming of downloads and the status record's text: tables of names, and claims made
// on a real folder, also by many threads at once.
#include "download_notifications/download_naming.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <limits>
#include <set>
#include <thread>

#include "download_notifications/download_status.h"

namespace {

namespace fs = std::filesystem;
using namespace download_notifications;

// One row of the naming table: the name a backend proposed, often a whole path, and the file name
// expected from it.
struct FileNameCase {
    std::string proposed;
    std::string name;
};

// Value-parameterized fixture; each FileNameCase row below runs as its own test instance.
class DownloadFileName : public testing::TestWithParam<FileNameCase> {};

TEST_P(DownloadFileName, KeepsTheFinalComponentOnly) {
    EXPECT_EQ(download_file_name(GetParam().proposed), GetParam().name);
}

// Only the last path component survives, so "../../etc/passwd" gives "passwd" and the folders
// before it are dropped. A last component that is empty, "." or ".." falls back to the fixed
// default name. "..hidden" is kept because only those exact components count as no name.
INSTANTIATE_TEST_SUITE_P(
    Names, DownloadFileName,
    testing::Values(FileNameCase{"/elsewhere/folder/report.pdf", "report.pdf"},
                    FileNameCase{"report.pdf", "report.pdf"},
                    // A proposal ending in "/" names a folder: never the folder's own name.
                    FileNameCase{"/home/u/Downloads/", "talverin-download"},
                    FileNameCase{"/home/u/Downloads/report.pdf/", "talverin-download"},
                    FileNameCase{"a/./b.txt/.", "talverin-download"},
                    FileNameCase{"a/./b.txt", "b.txt"}, FileNameCase{"", "talverin-download"},
                    FileNameCase{"/", "talverin-download"}, FileNameCase{".", "talverin-download"},
                    FileNameCase{"..", "talverin-download"},
                    FileNameCase{"a/..", "talverin-download"},
                    FileNameCase{"/tmp/x/../..", "talverin-download"},
                    FileNameCase{"../../etc/passwd", "passwd"},
                    FileNameCase{"..hidden", "..hidden"},
                    FileNameCase{"a b (1).pdf", "a b (1).pdf"}));

// One row for splitting and first numbering. The extension is nullopt when there is no dot to
// split at, and an empty string when the name ends in a dot.
struct NumberingCase {
    std::string name;
    std::string stem;
    std::optional<std::string> extension;
    std::string first_numbered;
};

// No limit on the length of a name: the series as it is.
constexpr std::size_t UNBOUNDED = std::numeric_limits<std::size_t>::max();

class Numbering : public testing::TestWithParam<NumberingCase> {};

// With UNBOUNDED, fitted_name never shortens, so the third check tests only where " (n)" goes.
TEST_P(Numbering, SplitsStemAndExtensionAndNumbersBetweenThem) {
    const NumberingCase& c = GetParam();
    NameParts parts = split_file_name(c.name);
    EXPECT_EQ(parts.stem, c.stem);
    EXPECT_EQ(parts.extension, c.extension);
    EXPECT_EQ(fitted_name(parts, 1, UNBOUNDED), c.first_numbered);
}

// Only the last dot splits, so "archive.tar.gz" keeps "archive.tar" as its stem. A leading dot
// alone makes no extension (".env"), yet "..." splits at its last dot into stem ".." and an empty
// extension. The number goes before a trailing dot, as in "notes (1).".
INSTANTIATE_TEST_SUITE_P(
    Names, Numbering,
    testing::Values(NumberingCase{"report.pdf", "report", "pdf", "report (1).pdf"},
                    NumberingCase{"archive.tar.gz", "archive.tar", "gz", "archive.tar (1).gz"},
                    NumberingCase{".env", ".env", std::nullopt, ".env (1)"},
                    NumberingCase{"notes.", "notes", "", "notes (1)."},
                    NumberingCase{"README", "README", std::nullopt, "README (1)"},
                    NumberingCase{"..", "..", std::nullopt, ".. (1)"},
                    NumberingCase{"...", "..", "", ".. (1)."},
                    NumberingCase{"talverin-download", "talverin-download", std::nullopt,
                                  "talverin-download (1)"}));

// The largest uint64_t is written out in full. dotted_extension puts the dot back even on an empty
// extension, which is how "notes." keeps its final dot.
TEST(Numbering, NumbersAreDecimalWithoutBound) {
    NameParts parts = split_file_name("report.pdf");
    EXPECT_EQ(fitted_name(parts, 10, UNBOUNDED), "report (10).pdf");
    EXPECT_EQ(fitted_name(parts, 18446744073709551615ull, UNBOUNDED),
              "report (18446744073709551615).pdf");
    EXPECT_EQ(dotted_extension("pdf"), ".pdf");
    EXPECT_EQ(dotted_extension(""), ".");
}

// max_bytes is the byte budget of the result; an n of 0 adds no number, as the first rows show.
struct FittedCase {
    std::string name;
    uint64_t n;
    size_t max_bytes;
    std::string fitted;
};

class FittedName : public testing::TestWithParam<FittedCase> {};

// Whatever is cut, the result never exceeds max_bytes; the second check holds on every row.
TEST_P(FittedName, CutsTheStemAtACharacterAndKeepsNumberAndExtension) {
    const FittedCase& c = GetParam();
    // In the E_ACUTE + "b.abcdefghij" row the budget is 12, and ".abcdefghij" takes 11, leaving 1
    // byte, too few for the two-byte first character. The stem stays and the extension is cut to 8
    // letters: 2 + 1 + 1 + 8 = 12. In the 255-byte rows, 2 + 1 + 253 = 256 loses one 'x', and with
    // " (1)" the run shrinks to 248. 251 'r' + ".pdf" is exactly 255 bytes, and numbering drops
    // the stem to 247.
    std::string fitted = fitted_name(split_file_name(c.name), c.n, c.max_bytes);
    EXPECT_EQ(fitted, c.fitted);
    EXPECT_LE(fitted.size(), c.max_bytes);
}

// E_ACUTE is two bytes and GRIN four, so a byte budget can end inside a character.
const std::string E_ACUTE = "\xC3\xA9", GRIN = "\xF0\x9F\x98\x80";
// Concatenates s n times; an n of zero or less gives an empty string.
std::string repeat(const std::string& s, int n) {
    std::string out;
    for (int i = 0; i < n; ++i) out += s;
    return out;
}

// With n 1 and 20 bytes, "abcdefghijklmnop.pdf" leaves 20 − 4 for ".pdf" − 4 for " (1)" = 12 bytes
// of stem; with n 10 the number takes 5 and the stem 11. Nine E_ACUTE in 21 bytes leave 13, so six
// characters (12 bytes) fit, and a seventh would need 14. "a.abcdefghijklmnopqrstuvwxyz" keeps its
// one-byte stem and cuts the extension to 14 letters, with " (1)" at the very end. A 23-byte "
// (18446744073709551615)" cannot fit in 20 at all, giving "".
INSTANTIATE_TEST_SUITE_P(
    Names, FittedName,
    testing::Values(
        FittedCase{"report.pdf", 0, 20, "report.pdf"},
        FittedCase{"report.pdf", 1, 20, "report (1).pdf"},
        FittedCase{"abcdefghijklmnop.pdf", 0, 20, "abcdefghijklmnop.pdf"},
        FittedCase{"abcdefghijklmnopq.pdf", 0, 20, "abcdefghijklmnop.pdf"},
        FittedCase{"abcdefghijklmnop.pdf", 1, 20, "abcdefghijkl (1).pdf"},
        FittedCase{"abcdefghijklmnop.pdf", 10, 20, "abcdefghijk (10).pdf"},
        // A character of two or four bytes is kept whole or left out, never split.
        FittedCase{repeat(E_ACUTE, 9) + ".pdf", 1, 21, repeat(E_ACUTE, 6) + " (1).pdf"},
        FittedCase{repeat(GRIN, 4) + ".txt", 1, 19, repeat(GRIN, 2) + " (1).txt"},
        // Bytes that are no UTF-8 count one by one.
        FittedCase{"\xFF\xFE\xFD\xFC\xFB.pdf", 1, 11, "\xFF\xFE\xFD (1).pdf"},
        FittedCase{"README-long-name", 1, 12, "README-l (1)"},
        FittedCase{".env-of-a-long-name", 2, 10, ".env-o (2)"},
        FittedCase{"archive.tar.gz", 1, 14, "archive (1).gz"},
        // An extension too long to leave a stem is cut with it; the number stays.
        FittedCase{"a.abcdefghijklmnopqrstuvwxyz", 1, 20, "a.abcdefghijklmn (1)"},
        FittedCase{"x", 18446744073709551615ull, 20, ""},
        // A stem whose first character does not fit beside the extension keeps it, and the
        // extension is cut: never a hidden name of the extension alone.
        FittedCase{E_ACUTE + "b.abcdefghij", 0, 12, E_ACUTE + "b.abcdefgh"},
        FittedCase{E_ACUTE + "." + std::string(253, 'x'), 0, 255,
                   E_ACUTE + "." + std::string(252, 'x')},
        FittedCase{GRIN + "." + std::string(251, 'x'), 0, 255, GRIN + "." + std::string(250, 'x')},
        FittedCase{E_ACUTE + "." + std::string(253, 'x'), 1, 255,
                   E_ACUTE + "." + std::string(248, 'x') + " (1)"},
        FittedCase{std::string(251, 'r') + ".pdf", 0, 255, std::string(251, 'r') + ".pdf"},
        FittedCase{std::string(251, 'r') + ".pdf", 1, 255, std::string(247, 'r') + " (1).pdf"},
        FittedCase{std::string(300, 'r') + ".pdf", 0, 255, std::string(251, 'r') + ".pdf"}));

// A fresh folder for one test, removed with everything in it afterwards.
class ScratchFolder {
  public:
    // mkdtemp replaces the XXXXXX in the pattern's own buffer and creates the folder, so the
    // buffer must be writable, which data() gives. The returned pointer is that same buffer.
    ScratchFolder() {
        std::string pattern = (fs::temp_directory_path() / "marindel-names-XXXXXX").string();
        path_ = ::mkdtemp(pattern.data());
    }
    // The error_code overload keeps a failed removal from throwing out of a destructor.
    ~ScratchFolder() {
        std::error_code ec;
        fs::remove_all(path_, ec);
    }
    // A copy would remove the same folder a second time.
    ScratchFolder(const ScratchFolder&) = delete;
    ScratchFolder& operator=(const ScratchFolder&) = delete;

    const std::string& path() const { return path_; }
    // Joins as plain strings so that results compare directly with the string paths a claim
    // returns.
    std::string operator/(const std::string& name) const { return path_ + "/" + name; }
    // Binary mode creates or truncates the file; the temporary stream closes at the end of the
    // statement.
    void touch(const std::string& name, const std::string& content = "") const {
        std::ofstream(*this / name, std::ios::binary) << content;
    }

  private:
    std::string path_;
};

TEST(ClaimDownloadPath, TakesTheFirstNameNothingHolds) {
    ScratchFolder folder;
    // Two files, a folder and a dangling link take names that the claims below must step around.
    folder.touch("report.pdf", "mine");
    folder.touch("report (1).pdf", "mine too");
    fs::create_directory(folder / "archive.tar.gz");
    fs::create_symlink(folder / "nowhere", folder / ".env");

    // report.pdf and report (1).pdf are both taken, so the first free number is 2. The claim
    // records the name and the number beside the path.
    ClaimedPath report = claim_download_path(folder.path(), "report.pdf");
    EXPECT_EQ(report.path, folder / "report (2).pdf");
    ASSERT_TRUE(report.claim);
    EXPECT_EQ(report.claim->name, "report (2).pdf");
    EXPECT_EQ(report.claim->number, 2u);
    EXPECT_EQ(fs::file_size(report.path), 0u) << "claimed by an empty file";

    // A folder and a dangling link hold their names as much as a file does.
    EXPECT_EQ(claim_download_path(folder.path(), "archive.tar.gz").path,
              folder / "archive.tar (1).gz");
    EXPECT_EQ(claim_download_path(folder.path(), ".env").path, folder / ".env (1)");
    EXPECT_FALSE(fs::exists(folder / "nowhere")) << "nothing is written through the link";

    // A trailing "/" on the folder does not double the separator. This claim creates "notes.", so
    // the next claim finds it taken and gets "notes (1).", keeping the dot last.
    EXPECT_EQ(claim_download_path(folder.path() + "/", "notes.").path, folder / "notes.");
    EXPECT_EQ(claim_download_path(folder.path(), "notes.").path, folder / "notes (1).");

    // Claiming only creates new files; the content written at the start reads back intact.
    std::ifstream original(folder / "report.pdf");
    std::string content((std::istreambuf_iterator<char>(original)), {});
    EXPECT_EQ(content, "mine") << "what was there stays untouched";
}

// 251 'n' + ".pdf" is 255 bytes and fits whole; numbered, " (1)" needs 4 more, so the stem drops
// to 247. The 304-byte name of 150 E_ACUTE is cut to 125 characters (250 + 4 = 254, since a 126th
// would make 256), and numbered it keeps 123 (246 + 8 = 254). These results fit a 255-byte name
// limit in the scratch folder.
TEST(ClaimDownloadPath, NamesTooLongForTheFolderAreShortenedAndNumberedWithoutEnd) {
    ScratchFolder folder;
    std::string longest = std::string(251, 'n') + ".pdf";
    std::string longer = repeat(E_ACUTE, 150) + ".pdf";  // 304 bytes
    std::vector<std::string> names;
    // Each claim creates its file, so repeats of one name see the earlier files and number upward.
    for (const std::string& name : {longest, longest, longest, longer, longer}) {
        ClaimedPath claimed = claim_download_path(folder.path(), name);
        ASSERT_TRUE(claimed.claim) << claimed.path;
        names.push_back(claimed.claim->name);
        EXPECT_EQ(claimed.path, folder / claimed.claim->name);
        EXPECT_TRUE(fs::is_regular_file(claimed.path));
    }
    EXPECT_EQ(names[0], longest);
    EXPECT_EQ(names[1], std::string(247, 'n') + " (1).pdf");
    EXPECT_EQ(names[2], std::string(247, 'n') + " (2).pdf");
    EXPECT_EQ(names[3], repeat(E_ACUTE, 125) + ".pdf");
    EXPECT_EQ(names[4], repeat(E_ACUTE, 123) + " (1).pdf");
}

// The claim keeps open descriptors. The file descriptor's inode equals that at the returned path,
// and the folder descriptor's equals the scratch folder's. names(n) builds the name for number n,
// with 0 meaning unnumbered.
TEST(ClaimDownloadPath, TheClaimHoldsTheFileItCreatedInTheFolderItOpened) {
    ScratchFolder folder;
    ClaimedPath claimed = claim_download_path(folder.path(), "report.pdf");
    ASSERT_TRUE(claimed.claim);
    struct stat held {
    }, at_path{}, folder_held{}, folder_at_path{};
    ASSERT_EQ(::fstat(claimed.claim->file.get(), &held), 0);
    ASSERT_EQ(::stat(claimed.path.c_str(), &at_path), 0);
    EXPECT_EQ(held.st_ino, at_path.st_ino);
    ASSERT_EQ(::fstat(claimed.claim->folder.get(), &folder_held), 0);
    ASSERT_EQ(::stat(folder.path().c_str(), &folder_at_path), 0);
    EXPECT_EQ(folder_held.st_ino, folder_at_path.st_ino);
    EXPECT_EQ(claimed.claim->names(0), "report.pdf");
    EXPECT_EQ(claimed.claim->names(3), "report (3).pdf");
}

// A regular file given as the folder cannot hold files, so no claim is made. The path is just the
// folder joined with the name.
TEST(ClaimDownloadPath, AFolderThatCannotHoldFilesGivesAnUnreservedName) {
    ScratchFolder folder;
    folder.touch("not-a-folder");
    ClaimedPath claimed = claim_download_path(folder / "not-a-folder", "report.pdf");
    EXPECT_FALSE(claimed.claim);
    EXPECT_EQ(claimed.path, folder / "not-a-folder/report.pdf");
}

// 8 threads × 25 claims = 200 claims on one name. 200 distinct paths and 200 folder entries show
// that no two claims shared a name. Both report.pdf and report (199).pdf must be among them.
TEST(ClaimDownloadPath, DownloadsStartingTogetherNeverShareAName) {
    ScratchFolder folder;
    constexpr int THREADS = 8, PER_THREAD = 25;
    std::vector<std::vector<std::string>> claimed(THREADS);
    std::vector<std::thread> threads;
    for (int t = 0; t < THREADS; ++t) {
        // t is captured by value so each thread appends only to its own vector. The rest is
        // captured by reference and outlives the joins.
        threads.emplace_back([&, t] {
            for (int i = 0; i < PER_THREAD; ++i)
                claimed[t].push_back(claim_download_path(folder.path(), "report.pdf").path);
        });
    }
    // All threads finish before their vectors are read.
    for (std::thread& t : threads) t.join();
    std::set<std::string> names;
    for (const auto& list : claimed) names.insert(list.begin(), list.end());
    EXPECT_EQ(names.size(), size_t{THREADS * PER_THREAD});
    EXPECT_EQ(std::distance(fs::directory_iterator(folder.path()), fs::directory_iterator()),
              THREADS * PER_THREAD);
    EXPECT_TRUE(names.count(folder / "report.pdf"));
    EXPECT_TRUE(names.count(folder / "report (199).pdf"));
}

TEST(StatusJson, KeysSortedNoWhiteSpace) {
    DownloadStatus started{"started", "https://talverin.de/files/a b.pdf", "a b.pdf", std::nullopt,
                           std::nullopt};
    EXPECT_EQ(
        status_json(started),
        R"({"id":"https://talverin.de/files/a b.pdf","lang":null,"name":"a b.pdf","state":"started"})");

    DownloadStatus finished{"finished", "https://talverin.de/r", "r\"e\\p\n.pdf", "de", "7"};
    EXPECT_EQ(
        status_json(finished),
        R"({"id":"https://talverin.de/r","lang":"de","name":"r\"e\\p\n.pdf","reveal":"7","state":"finished"})");
}

// Each of the two invalid bytes becomes its own three-byte replacement character, so the name is
// valid UTF-8 in the JSON.
TEST(StatusJson, BytesThatAreNoUtf8BecomeReplacementCharacters) {
    DownloadStatus status{"failed", "https://talverin.de/x", "bad\xff\xfe.txt", std::nullopt,
                          std::nullopt};
    EXPECT_EQ(
        status_json(status),
        "{\"id\":\"https://talverin.de/x\",\"lang\":null,\"name\":\"bad\xEF\xBF\xBD\xEF\xBF\xBD."
        "txt\",\"state\":\"failed\"}");
}

}  // namespace
