// The registry of download notifications, held for the whole run behind one mutex.
#pragma once

#include <chrono>
#include <cstdint>
#include <deque>
#include <optional>
#include <random>
#include <string>
#include <unordered_map>

#include "framework/poison_mutex.h"

namespace download_notifications {

// The message that travels from the host to the status page.
struct DownloadStatus {
    std::string state;  // "started", "finished" or "failed"
    std::string id;     // the download's URL text
    std::string name;
    std::optional<std::string> lang;
    std::optional<std::string> reveal;
};

using RevealToken = std::string;

struct RevealEntry {
    std::string path;
    std::chrono::steady_clock::time_point expires;
};

// Seeded once per map from the system's entropy, so tokens do not make the map's layout
// predictable.
struct RandomlySeededHash {
    size_t seed = std::random_device{}();
    size_t operator()(const std::string& s) const { return std::hash<std::string>{}(s) ^ seed; }
};

struct Downloads {
    std::deque<DownloadStatus> pending;
    std::unordered_map<RevealToken, RevealEntry, RandomlySeededHash> reveals;
    uint64_t last_token = 0;
    bool ready = false;
};

using DownloadsMutex = fw::PoisonMutex<Downloads>;

}  // namespace download_notifications
