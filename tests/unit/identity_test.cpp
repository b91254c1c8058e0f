// The version is written once, as the CMake project version: every embedded page and every
// service-page script that shows it shows the built one, and none spells it out by hand.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <map>
#include <set>
#include <sstream>
#include <string>

#include "config/asset_table.h"
#include "config/product.h"
#include "desktop/service_scripts.h"
#include "framework/assets.h"

namespace {

namespace fs = std::filesystem;

constexpr std::string_view PLACEHOLDER = "@DESKTOP_VERSION@";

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

}  // namespace
