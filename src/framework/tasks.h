// The asynchronous run time: a few workers for tasks, and a growing pool for blocking work.
#pragma once

#include <functional>
#include <string>

#include "result.h"

namespace fw {

// Runs `task` on a worker of the asynchronous run time.
void spawn_async_task(std::function<void()> task);

// Runs `work` on a blocking thread, then `done` with its outcome on that same thread. The
// caller does not wait, so no run-time worker is held meanwhile. When `work` ends by an
// exception, `done` receives the join error instead.
// When no thread can be started for `work`, `done` receives that error at once, on the
// calling thread, so every caller still hears exactly one outcome.
void spawn_blocking_task(std::function<Status()> work, std::function<void(Status)> done);

// Runs `work` on a blocking thread with no caller to answer. A thread that cannot start, or
// work that ends by an exception, leaves the program without what it started: that ends the
// program (exit 101) with "<what> failed" and the error.
void spawn_essential_task(std::string what, std::function<void()> work);

// Starts the threads of blocking tasks. Tests replace it to see how callers cope when the
// system refuses a new thread; nullptr restores the real one.
using ThreadStarter = void (*)(std::function<void()> body);
void set_blocking_thread_starter(ThreadStarter starter);

}  // namespace fw
