// Start-up: the managed state, the handlers, the configuration record and the application.
#pragma once

#include "framework/app.h"

namespace program {

inline constexpr size_t CONTEXT_STACK_SIZE = 8 * 1024 * 1024;

// Start-up up to the event loop: state, handlers, configuration, application.
fw::App start_app();

// The program: start-up, then the event loop, which ends the process.
[[noreturn]] void run();

}  // namespace program
