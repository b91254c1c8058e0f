// File naming of downloads: pure rules, and the claim of a name in the Downloads folder.
#include "download_notifications/download_naming.h"

#include "common/utf8.h"
#include "platform/files.h"

namespace download_notifications {

// Only "/" separates components. "/home/u/Downloads/report.pdf" gives "report.pdf", while
// "/home/u/Downloads/" and "a/.." give none.
std::optional<std::string> final_component(std::string_view path) {
    size_t slash = path.rfind('/');
    std::string_view last = slash == std::string_view::npos ? path : path.substr(slash + 1);
    if (last.empty() || last == "." || last == "..")
        return std::nullopt;
    return std::string(last);
}

// The engine's folder is always discarded; the name alone is later placed in the Downloads folder.
std::string download_file_name(std::string_view proposed_destination) {
    return final_component(proposed_destination).value_or(DEFAULT_DOWNLOAD_NAME);
}

// The explicit ".." test is needed because its last dot is at index 1, not 0. "." and ".env" are
// kept whole by the dot == 0 test, and "notes." has its dot at 5, giving stem "notes" and the
// empty extension.
NameParts split_file_name(std::string_view name) {
    size_t dot = name.rfind('.');
    if (dot == std::string_view::npos || dot == 0 || name == "..")
        return {std::string(name), std::nullopt};
    return {std::string(name.substr(0, dot)), std::string(name.substr(dot + 1))};
}

std::string dotted_extension(std::string_view extension) {
    return "." + std::string(extension);
}

// A byte that decode_utf8 rejects advances by one. The loop stops at the first character that
// would pass max_bytes. For example, "aé" with max_bytes 2 gives "a", because é takes two bytes.
std::string utf8_prefix(std::string_view text, std::size_t max_bytes) {
    std::size_t end = 0;
    while (end < text.size()) {
        std::size_t length = 1;
        if (!common::decode_utf8(text, end, length))
            length = 1;
        if (end + length > max_bytes)
            break;
        end += length;
    }
    return std::string(text.substr(0, end));
}

// The number stays unless it alone is too long. Trace: stem "abcdefgh", extension "pdf", n 1, max
// 10 gives suffix " (1).pdf" (8 bytes); 16 > 10, so the stem is cut to 2 bytes and the result is
// "ab (1).pdf".
std::string fitted_name(const NameParts& parts, uint64_t n, std::size_t max_bytes) {
    std::string number = n == 0 ? "" : " (" + std::to_string(n) + ")";
    std::string suffix = number + (parts.extension ? dotted_extension(*parts.extension) : "");
    if (parts.stem.size() + suffix.size() <= max_bytes)
        return parts.stem + suffix;
    // The stem keeps at least its first character: a name of the extension alone would be a
    // hidden file. When not even that fits beside the extension, the extension is cut.
    if (suffix.size() < max_bytes) {
        std::string stem = utf8_prefix(parts.stem, max_bytes - suffix.size());
        // An empty cut stem means the stem's first character does not fit beside the suffix, so
        // the code falls through to cut the extension. This is only allowed when the stem was
        // empty to begin with.
        if (!stem.empty() || parts.stem.empty())
            return stem + suffix;
    }
    if (number.size() >= max_bytes)
        return {};
    // suffix.substr(number.size()) is the dotted extension alone. Trace: stem "ab", extension of
    // 10 x's, n 0, max 8 gives "ab.xxxxx".
    std::string whole = parts.stem + suffix.substr(number.size());
    return utf8_prefix(whole, max_bytes - number.size()) + number;
}

// If the folder cannot be opened, the result is the plain joined path with no claim. A name that
// already exists moves on to the next number. Any other creation failure stops at that candidate,
// with no claim.
ClaimedPath claim_download_path(const std::string& folder, const std::string& name) {
    fw::Result<fw::UniqueFd> opened = platform::open_folder(folder);
    if (!opened)
        return {fw::join_path(folder, name), std::nullopt};
    fw::ClaimedFile claim;
    claim.folder = std::move(opened.value());
    claim.folder_path = folder;
    std::size_t longest = platform::longest_name(claim.folder);
    // The lambda captures the name parts and the length limit by value, so the claim's name series
    // stays valid after this function returns.
    claim.names = [parts = split_file_name(name), longest](uint64_t n) {
        return fitted_name(parts, n, longest);
    };
    for (uint64_t n = 0;; ++n) {
        std::string candidate = claim.names(n);
        // An empty candidate means even " (n)" no longer fits, so the series is given up on with
        // no claim.
        if (candidate.empty())
            return {fw::join_path(folder, name), std::nullopt};
        platform::NewFile created = platform::create_new_file(claim.folder, candidate);
        if (created.outcome == platform::NewFileOutcome::Exists)
            continue;
        if (created.outcome == platform::NewFileOutcome::Failed)
            return {fw::join_path(folder, candidate), std::nullopt};
        claim.file = std::move(created.file);
        claim.name = candidate;
        claim.number = n;
        // The path is taken before the claim is moved into the result.
        std::string path = claim.path();
        return {path, std::move(claim)};
    }
}

}  // namespace download_notifications
