/*
 * Tests how a language file's text becomes a language code and how the file beside the executable
 * is read. A table of contents checks that surrounding white space of several Unicode kinds is
 * trimmed, while case variants, regional tags, byte-order marks, UTF-16, invalid or overlong UTF-8
 * and unaccepted codes give no language. Later tests check that every read sees the file's current
 * content, that things other than a small regular file give nothing without blocking, and that the
 * launcher_language command answers a JSON string or null.
 */
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <functional>
#include <future>

#include "app_fixture.h"
#include "config/stored_language.h"
#include "config/window_labels.h"

namespace labels = config::labels;

namespace {

using testing_support::LanguageFile;

// An empty expected means the content must give no language at all, not a fallback code.
struct ContentCase {
    const char* name;
    std::string content;
    std::optional<std::string> expected;
};

TEST(LauncherLanguage, FileContentTable) {
    const ContentCase cases[] = {
        {"plain", "de", "de"},
        {"line feed", "de\n", "de"},
        {"crlf", "de\r\n", "de"},
        {"spaces", "  fr  ", "fr"},
        {"no-break spaces", "\u00A0it\u00A0", "it"},
        {"ideographic and line separator", "\u3000ru\u2028", "ru"},
        {"next line and tab", "\u0085\tes\x0B\x0C", "es"},
        {"upper case", "EN", std::nullopt},
        {"mixed case", "En", std::nullopt},
        {"regional tag", "en-US", std::nullopt},
        {"word", "english", std::nullopt},
        {"inner space", "e n", std::nullopt},
        {"empty", "", std::nullopt},
        {"only white space", " \n\u3000", std::nullopt},
        {"two lines", "en\nde", std::nullopt},
        {"byte-order mark", "\uFEFFen", std::nullopt},
        {"zero-width space is not white space", "\u200Ben", std::nullopt},
        {"utf-16 with bom",
         std::string("\xFF\xFE"
                     "e\0n\0",
                     6),
         std::nullopt},
        {"utf-16 without bom", std::string("e\0n\0", 4), std::nullopt},
        {"invalid utf-8 around a code", "en\xC3", std::nullopt},
        {"overlong space",
         "\xC0\xA0"
         "en",
         std::nullopt},
        {"other code", "pt", std::nullopt},
    };
    // The case name is streamed into each failure, so one wrong row is named without stopping the
    // rest.
    for (const ContentCase& c : cases) {
        EXPECT_EQ(config::language_from_file_content(c.content), c.expected) << c.name;
    }
}

// Each block puts a different file in place, so the later answers only match if
// read_launcher_language reads the file again on every call rather than keeping a value.
TEST(LauncherLanguage, ReadsTheFileBesideTheExecutableAfreshOnEveryCall) {
    {
        LanguageFile none;
        EXPECT_EQ(config::read_launcher_language(), std::nullopt);
    }
    {
        LanguageFile file("it\n");
        EXPECT_EQ(config::read_launcher_language(), "it");
    }
    {
        LanguageFile file("fr");
        EXPECT_EQ(config::read_launcher_language(), "fr") << "a changed file is seen at once";
    }
}

// The directory is removed by hand, as it was made outside what LanguageFile sets up.
TEST(LauncherLanguage, AFolderInPlaceOfTheFileGivesNone) {
    LanguageFile none;
    std::filesystem::create_directory(LanguageFile::path());
    EXPECT_EQ(config::read_launcher_language(), std::nullopt);
    std::filesystem::remove(LanguageFile::path());
}

// Only a small regular file is read, and opening it never blocks: anything else gives no
// language, at once. A FIFO would block a plain open() until a writer came, so the read runs
// with a time limit, and a writer set free after it.
TEST(LauncherLanguage, OnlyASmallRegularFileIsRead) {
    namespace fs = std::filesystem;
    const fs::path path = LanguageFile::path();
    // The length is 2000 newlines, 2 letters and 2000 spaces, 4002 bytes in all, and it must still
    // be read, while "de" plus 5000 spaces, 5002 bytes, must not; the cap lies between the two.
    std::string spaced = std::string(2000, '\n') + "de" + std::string(2000, ' ');
    struct Case {
        const char* name;
        std::function<void()> make;
        std::optional<std::string> expected;
    } cases[] = {
        {"FIFO", [&] { ASSERT_EQ(mkfifo(path.c_str(), 0600), 0); }, std::nullopt},
        {"over the cap", [&] { std::ofstream(path) << "de" << std::string(5000, ' '); },
         std::nullopt},
        {"/dev/zero", [&] { fs::create_symlink("/dev/zero", path); }, std::nullopt},
        {"directory", [&] { fs::create_directory(path); }, std::nullopt},
        {"symlink loop", [&] { fs::create_symlink(path.filename(), path); }, std::nullopt},
        {"white space within the cap", [&] { std::ofstream(path) << spaced; }, "de"},
    };
    for (const Case& c : cases) {
        LanguageFile none;
        c.make();
        // The read runs on its own thread so that a read stuck opening the FIFO can be timed by
        // wait_for instead of hanging the whole test.
        auto read = std::async(std::launch::async, [] { return config::read_launcher_language(); });
        bool done = read.wait_for(std::chrono::seconds(3)) == std::future_status::ready;
        EXPECT_TRUE(done) << c.name << ": the read blocked";
        if (!done) {
            // Lets a blocked open() of the FIFO go on, so the test can end.
            int writer = open(path.c_str(), O_WRONLY);
            if (writer >= 0)
                close(writer);
        }
        // get() waits for the asynchronous read; for the FIFO case it can only return because the
        // writer above let the blocked open finish.
        EXPECT_EQ(read.get(), c.expected) << c.name;
        fs::remove(path);
    }
}

TEST(LauncherLanguage, CommandAnswersCodeOrNull) {
    testing_support::StartedApp started;
    {
        LanguageFile none;
        auto r = started.call(labels::LAUNCHER, "launcher_language");
        EXPECT_TRUE(r.ok);
        EXPECT_EQ(r.value, "null");
    }
    LanguageFile file("\u00A0de\r\n");
    // The extra JSON argument is ignored; the answer is the code as a JSON string, here after the
    // no-break space and CRLF are trimmed.
    auto r = started.call(labels::LAUNCHER, "launcher_language", R"({"unused":true})");
    EXPECT_TRUE(r.ok);
    EXPECT_EQ(r.value, "\"de\"");
}

}  // namespace
