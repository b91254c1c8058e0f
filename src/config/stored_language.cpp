// The stored language: the six codes, the file's content rules, and reading the file.
#include "config/stored_language.h"

#include <array>
#include <filesystem>

#include "common/utf8.h"
#include "platform/files.h"
#include "platform/platform.h"

namespace config {

namespace {

constexpr std::array<std::string_view, 6> LANGUAGE_CODES = {"en", "de", "fr", "es", "it", "ru"};

// A valid file is a two-letter code with some white space around it; more than this is not
// read at all.
constexpr std::size_t LANGUAGE_FILE_CAP = 4096;

}  // namespace

bool is_language_code(std::string_view text) {
    for (std::string_view code : LANGUAGE_CODES) {
        if (text == code)
            return true;
    }
    return false;
}

std::optional<std::string> language_from_file_content(std::string_view content) {
    // Walk the whole text once: it must be valid UTF-8, and the first and last
    // non-white-space characters bound what remains.
    size_t first = content.size(), end = 0;
    for (size_t pos = 0; pos < content.size();) {
        size_t length = 0;
        std::optional<char32_t> c = common::decode_utf8(content, pos, length);
        if (!c)
            return std::nullopt;
        if (!common::is_unicode_white_space(*c)) {
            if (first == content.size())
                first = pos;
            end = pos + length;
        }
        pos += length;
    }
    if (first >= end)
        return std::nullopt;
    std::string_view trimmed = content.substr(first, end - first);
    if (!is_language_code(trimmed))
        return std::nullopt;
    return std::string(trimmed);
}

std::optional<std::string> read_launcher_language() {
    fw::Result<std::string> exe = platform::current_exe_path();
    if (!exe)
        return std::nullopt;
    std::filesystem::path folder = std::filesystem::path(exe.value()).parent_path();
    if (folder.empty())
        return std::nullopt;

    fw::Result<std::string> content =
        platform::read_small_regular_file(folder / LANGUAGE_FILE_NAME, LANGUAGE_FILE_CAP);
    if (!content)
        return std::nullopt;
    return language_from_file_content(content.value());
}

}  // namespace config
