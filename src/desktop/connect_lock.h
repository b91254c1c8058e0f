// The connect lock: managed state that lets one connect body run at a time.
#pragma once

#include <variant>

#include "framework/poison_mutex.h"

namespace desktop {

// Lets one connect body run at a time; it guards no data.
struct ConnectLock {
    fw::PoisonMutex<std::monostate> mutex;
};

}  // namespace desktop
