// File naming of downloads: pure rules, and the claim of a name in the Downloads folder.
#include "download_notifications/download_naming.h"

#include "platform/files.h"

namespace download_notifications {

std::optional<std::string> final_component(std::string_view path) {
    size_t slash = path.rfind('/');
    std::string_view last = slash == std::string_view::npos ? path : path.substr(slash + 1);
    if (last.empty() || last == "." || last == "..")
        return std::nullopt;
    return std::string(last);
}

std::string download_file_name(std::string_view proposed_destination) {
    return final_component(proposed_destination).value_or(DEFAULT_DOWNLOAD_NAME);
}

NameParts split_file_name(std::string_view name) {
    size_t dot = name.rfind('.');
    if (dot == std::string_view::npos || dot == 0 || name == "..")
        return {std::string(name), std::nullopt};
    return {std::string(name.substr(0, dot)), std::string(name.substr(dot + 1))};
}

std::string dotted_extension(std::string_view extension) {
    return "." + std::string(extension);
}

std::string numbered_name(const NameParts& parts, uint64_t n) {
    std::string name = parts.stem + " (" + std::to_string(n) + ")";
    if (parts.extension)
        name += dotted_extension(*parts.extension);
    return name;
}

ClaimedPath claim_download_path(const std::string& folder, const std::string& name) {
    std::string prefix = folder;
    if (prefix.empty() || prefix.back() != '/')
        prefix.push_back('/');
    NameParts parts = split_file_name(name);
    std::string candidate = prefix + name;
    for (uint64_t n = 1;; ++n) {
        platform::NewFile created = platform::create_new_file(candidate);
        if (created.outcome == platform::NewFileOutcome::Created)
            return {candidate, true};
        if (created.outcome == platform::NewFileOutcome::Failed)
            return {candidate, false};
        candidate = prefix + numbered_name(parts, n);
    }
}

}  // namespace download_notifications
