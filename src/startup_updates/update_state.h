// The update check's managed state: the version found, and whether the run's check started.
#pragma once

#include <atomic>
#include <optional>
#include <string>

#include "framework/poison_mutex.h"

namespace startup_updates {

// What the start-up update check found, and whether it has started in this run.
struct UpdateState {
    fw::PoisonMutex<std::optional<std::string>> available_version;
    std::atomic<bool> check_started{false};
};

}  // namespace startup_updates
