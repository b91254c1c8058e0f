// The registry of download notifications, held for the whole run behind one mutex: statuses
// waiting for the status page, and the reveal tokens that stand for finished files.
#pragma once

#include <chrono>
#include <cstdint>
#include <deque>
#include <string>
#include <unordered_map>

#include "download_notifications/download_status.h"
#include "framework/poison_mutex.h"

namespace download_notifications {

using RevealToken = std::string;

struct RevealEntry {
    std::string path;  // as the finished event reported it
    std::chrono::steady_clock::time_point expires;
};

struct Downloads {
    std::deque<DownloadStatus> pending;
    // The keys are only ever tokens this program made ("1", "2", ...), few and short-lived: a
    // page can choose what it looks up, never what is stored, so it cannot crowd a bucket and
    // the standard hash needs no secret seed here.
    std::unordered_map<RevealToken, RevealEntry> reveals;
    uint64_t last_token = 0;
    // Set when the status page says it is ready; cleared when the page is lost, until the
    // fresh page says so again.
    bool ready = false;
};

using DownloadsMutex = fw::PoisonMutex<Downloads>;

}  // namespace download_notifications
