// The version is written once, as the CMake project version, and the product's names once, at
// the top of CMakeLists.txt: every embedded page and every service-page script that shows one
// shows the built one, and no source spells them out by hand.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <map>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "config/asset_table.h"
#include "config/product.h"
#include "desktop/service_scripts.h"
#include "framework/assets.h"
#include "update_policy/update_policy.h"

namespace {

namespace fs = std::filesystem;

constexpr std::string_view PLACEHOLDER = "@DESKTOP_VERSION@";
constexpr std::string_view NAME_PLACEHOLDER = "@PRODUCT_NAME@";
// The licence agreement is a text that must stay whole, names and all: EULA.txt and the page
// script that carries it unchanged.
constexpr std::string_view LICENCE_SCRIPT = "eula.js";

std::string read_file(const fs::path& path) {
    std::ifstream file(path, std::ios::binary);
    std::ostringstream content;
    content << file.rdbuf();
    return content.str();
}

size_t count(std::string_view text, std::string_view part) {
    size_t n = 0;
    for (size_t at = text.find(part); at != std::string_view::npos;
         at = text.find(part, at + part.size()))
        ++n;
    return n;
}

bool is_text(const fs::path& path) {
    std::string ext = path.extension().string();
    return ext == ".html" || ext == ".js" || ext == ".css";
}

// The embedded form of each source file of ui/: the page table, and the injected scripts.
std::map<std::string, std::string> embedded_texts() {
    std::map<std::string, std::string> texts;
    for (const fs::directory_entry& entry : fs::directory_iterator(UI_SOURCE_DIR)) {
        if (!entry.is_regular_file() || !is_text(entry.path()))
            continue;
        std::string name = entry.path().filename().string();
        std::optional<std::string> bytes =
            fw::asset_get(config::embedded_asset_table(), "/" + name);
        texts[name] = bytes.value_or("<missing from the page table>");
    }
    texts["service/client-metadata.js"] = desktop::CLIENT_METADATA_SCRIPT;
    texts["service/install-controls.js"] = desktop::INSTALL_CONTROLS_SCRIPT;
    texts["service/desktop-version.js"] = desktop::DESKTOP_VERSION_SCRIPT;
    texts["service/translation-bounds.js"] = desktop::TRANSLATION_BOUNDS_SCRIPT;
    texts["service/language-init.js"] = desktop::LANGUAGE_SCRIPT_TEMPLATE;
    return texts;
}

TEST(BuiltVersion, EveryEmbeddedTextThatShowsTheVersionShowsTheBuiltOne) {
    const std::string version(config::DESKTOP_VERSION);
    ASSERT_EQ(version, TALVERIN_DESKTOP_VERSION);
    std::set<std::string> showing;
    for (const auto& [name, embedded] : embedded_texts()) {
        std::string source = read_file(fs::path(UI_SOURCE_DIR) / name);
        ASSERT_FALSE(source.empty()) << name;
        EXPECT_EQ(count(source, version), 0u) << name << " spells the version out by hand";
        EXPECT_EQ(count(embedded, PLACEHOLDER), 0u) << name;
        size_t shown = count(source, PLACEHOLDER);
        EXPECT_EQ(count(embedded, version), shown) << name;
        if (shown > 0)
            showing.insert(name);
    }
    // The launcher's footer and the service page's client marker show it today.
    EXPECT_TRUE(showing.count("version.js"));
    EXPECT_TRUE(showing.count("service/client-metadata.js"));
}

TEST(BuiltNames, EveryEmbeddedTextThatShowsTheProductNameShowsTheBuiltOne) {
    const std::string name(config::PRODUCT_NAME);
    ASSERT_EQ(name, TALVERIN_PRODUCT_NAME);
    std::set<std::string> showing;
    for (const auto& [file, embedded] : embedded_texts()) {
        std::string source = read_file(fs::path(UI_SOURCE_DIR) / file);
        ASSERT_FALSE(source.empty()) << file;
        size_t by_hand = count(source, name);
        if (file != LICENCE_SCRIPT) {
            EXPECT_EQ(by_hand, 0u) << file << " spells the product's name out by hand";
        }
        EXPECT_EQ(count(embedded, NAME_PLACEHOLDER), 0u) << file;
        size_t shown = count(source, NAME_PLACEHOLDER);
        EXPECT_EQ(count(embedded, name), shown + by_hand) << file;
        if (shown > 0)
            showing.insert(file);
    }
    // The page titles and headings show it today.
    for (const char* page : {"index.html", "about.html", "update.html", "download-status.html"}) {
        EXPECT_TRUE(showing.count(page)) << page;
    }
}

// A name set at the top of CMakeLists.txt and written out again elsewhere goes stale the day it
// changes there. The folders of sources, scripts and tests are searched; what the tests write
// and the packages the page tests install are not sources.
struct SpelledName {
    std::string text;
    std::vector<std::string> folders;
};

bool is_generated(const fs::path& path) {
    const std::string name = path.filename().string();
    return name == "node_modules" || path == fs::path(SOURCE_ROOT_DIR) / "tests/e2e/out" ||
           path == fs::path(SOURCE_ROOT_DIR) / "bench/startup/out";
}

std::vector<std::string> files_spelling(const std::string& text, const std::string& folder) {
    std::vector<std::string> found;
    const fs::path root(SOURCE_ROOT_DIR);
    fs::recursive_directory_iterator it(root / folder), end;
    for (; it != end; ++it) {
        if (it->is_directory() && is_generated(it->path())) {
            it.disable_recursion_pending();
            continue;
        }
        if (!it->is_regular_file())
            continue;
        const std::string relative = fs::relative(it->path(), root).string();
        if (relative == "ui/" + std::string(LICENCE_SCRIPT))
            continue;
        if (count(read_file(it->path()), text) > 0)
            found.push_back(relative);
    }
    return found;
}

TEST(BuiltNames, NoSourceSpellsOutANameSetAtTheTopOfCMakeLists) {
    const std::vector<std::string> everywhere = {"src",  "ui",    "tools",   "cmake", "packaging",
                                                 "fuzz", "bench", "scripts", "tests"};
    // The program's own folders for the names that the scripts and tests still write by hand:
    // the executable's file name, the identifier they check windows against, the maker's site.
    const std::vector<std::string> program = {"src", "ui", "tools", "cmake", "packaging"};
    const std::vector<SpelledName> names = {
        {TALVERIN_PRODUCT_NAME, everywhere},
        {std::string(update_policy::INSTALLER_PREFIX), everywhere},
        {TALVERIN_PACKAGE_NAME, program},
        {TALVERIN_IDENTIFIER, program},
        {TALVERIN_MAKER_DOMAIN, program},
    };
    for (const SpelledName& name : names) {
        for (const std::string& folder : name.folders) {
            for (const std::string& file : files_spelling(name.text, folder))
                ADD_FAILURE() << file << " spells out \"" << name.text << "\"";
        }
    }
}

}  // namespace
