// Decides from the download page's HTML whether an installer newer than the running program is
// offered. Pure functions over texts: no input or output, no state.
#pragma once

#include <compare>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace update_policy {

// Installer file names on the download page read INSTALLER_PREFIX + version + suffix. The build
// gives the prefix: the product name with its blanks as hyphens, and "_".
inline constexpr std::string_view INSTALLER_PREFIX = TALVERIN_INSTALLER_PREFIX;
inline constexpr std::string_view INSTALLER_SUFFIX = "_x64-setup.exe";

// The version in an installer's name: exactly three numbers of up to 64 bits, nothing more.
// Not fw::SemanticVersion: that one is the program's own version with pre-release and build
// parts and numbers of an unsigned int, while a download page is outside input whose names
// carry no such parts and whose numbers may be as long as 64 bits allow. Both read each number
// with common::parse_version_number.
struct Version {
    std::uint64_t major = 0;
    std::uint64_t minor = 0;
    std::uint64_t patch = 0;

    // Member order makes this compare major, then minor, then patch, each as a number.
    friend auto operator<=>(const Version&, const Version&) = default;
};

// Accepts exactly three dot-separated decimal numbers: ASCII digits only, no leading zero on a
// number longer than one digit, each fitting 64 bits. Anything else gives nothing.
std::optional<Version> parse_version(std::string_view text);

// Scans the page once for installer names standing in the text between tags (never in tags,
// comments, scripts or styles) and gives the version text of the greatest one that is strictly
// greater than `installed`, copied out of the page; nothing if there is none or if `installed`
// is not a version.
std::optional<std::string> newest_version(std::string_view page, std::string_view suffix,
                                          std::string_view installed);

}  // namespace update_policy
