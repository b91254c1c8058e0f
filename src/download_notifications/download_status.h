// The status record that travels from the download hook to the status page.
#pragma once

#include <optional>
#include <string>

namespace download_notifications {

inline constexpr const char* STATE_STARTED = "started";
inline constexpr const char* STATE_FINISHED = "finished";
inline constexpr const char* STATE_FAILED = "failed";

struct DownloadStatus {
    std::string state;  // STATE_STARTED, STATE_FINISHED or STATE_FAILED
    std::string id;     // the download's URL text
    std::string name;   // a file name; bytes that are no UTF-8 become U+FFFD when written out
    std::optional<std::string> lang;    // the stored launcher language, null when none
    std::optional<std::string> reveal;  // a reveal token, only on a finished file that has one

    bool operator==(const DownloadStatus&) const = default;
};

// Compact JSON, keys in ascending order: id, lang, name, reveal (when present), state.
std::string status_json(const DownloadStatus& status);

}  // namespace download_notifications
