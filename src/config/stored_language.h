// The language stored in "desktop-language.txt" beside the executable: the rules of its content
// and the reading of the file. Read on whatever thread asks; nothing is cached.
#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace config {

inline constexpr const char* LANGUAGE_FILE_NAME = "desktop-language.txt";

// True for the six codes every page and text table carries, matched exactly.
bool is_language_code(std::string_view text);

// The language code stored in a file's content: trimmed of Unicode white space at both ends,
// none when it is not valid UTF-8 or not exactly one of the six codes.
std::optional<std::string> language_from_file_content(std::string_view content);

// Reads "desktop-language.txt" beside the executable afresh on every call.
std::optional<std::string> read_launcher_language();

}  // namespace config
