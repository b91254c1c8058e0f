// Start-up: the managed state, the handlers, the configuration record and the application.
#pragma once

#include <functional>

#include "framework/app.h"

namespace program {

inline constexpr size_t CONTEXT_STACK_SIZE = 8 * 1024 * 1024;

// Runs `build` on a thread with an 8 MiB stack and waits for it. A failure to start that
// thread, or any exception from `build`, ends the process with exit code 101.
fw::AppContext build_context_on_large_stack(std::function<fw::AppContext()> build);

// Start-up up to the event loop: state, handlers, configuration, application.
fw::App start_app();

// The program: start-up, then the event loop, which ends the process.
[[noreturn]] void run();

}  // namespace program
