// Where a download is saved: only the final component of the engine's proposal is kept, and
// the first name of the numbered series "stem (n).ext" that nothing in the folder holds yet
// is claimed by creating it.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "framework/claimed_file.h"

namespace download_notifications {

inline constexpr const char* DEFAULT_DOWNLOAD_NAME = "talverin-download";

// The text after the last "/" of a path; none when that is empty, "." or "..": a path that
// ends in "/" (the engine's proposal for a download it has no name for, "<folder>/") names
// a folder, not a file in it.
std::optional<std::string> final_component(std::string_view path);

// The name a download is saved under: the proposal's final component, else
// DEFAULT_DOWNLOAD_NAME. It never holds a "/" and is never "." or "..".
std::string download_file_name(std::string_view proposed_destination);

// The extension is the text after the last "." unless that dot opens the name or the name is
// "..": report.pdf -> report + pdf; archive.tar.gz -> archive.tar + gz; .env -> .env alone;
// notes. -> notes + the empty extension; README -> README alone.
struct NameParts {
    std::string stem;
    std::optional<std::string> extension;
};
NameParts split_file_name(std::string_view name);

// "." followed by the extension: pdf gives ".pdf", the empty extension a lone ".".
std::string dotted_extension(std::string_view extension);

// The n-th name of the series of `parts` (0: the name itself, n >= 1: stem + " (n)" + the
// dotted extension, when there is one) made to fit in `max_bytes`: a name that is longer loses
// the end of its stem, cut at a UTF-8 character boundary, and keeps " (n)" and the extension,
// so that every number has a name that fits. An extension too long to leave room for the
// stem's first character is cut instead, after the stem's start, and the number follows it.
// Empty when not even " (n)" fits.
std::string fitted_name(const NameParts& parts, uint64_t n, std::size_t max_bytes);

// The longest start of `text` of at most `max_bytes` that ends at a character boundary: a
// character of several bytes is never split (a byte that is no UTF-8 counts as one).
std::string utf8_prefix(std::string_view text, std::size_t max_bytes);

struct ClaimedPath {
    // The chosen destination: the claimed file's path, or, when nothing could be created
    // there (a folder that is not writable, say), the path that was tried.
    std::string path;
    // The claim, when the file was created here, empty, and is this download's to replace.
    // None: the name was free but could not be taken, and the download ends as failed, since
    // nothing may be saved under a name it does not hold.
    std::optional<fw::ClaimedFile> claim;
};

// Opens `folder` once, then takes `name` in it, else the numbered names in turn, each fitted
// to the folder's file system, and claims the first that no entry of the folder holds by
// creating it, so that two downloads never share a name and nothing already there, or put
// there meanwhile, is replaced.
ClaimedPath claim_download_path(const std::string& folder, const std::string& name);

}  // namespace download_notifications
