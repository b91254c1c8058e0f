// The bounds of the process's end. The end tidies up on the user-interface thread (the running
// downloads, see end_running_downloads), and a hung file system or a blocked thread could hold
// that tidy-up for ever. So, once an end has begun, a further request to end by signal ends the
// process at once (the signals' default actions are back), and so does a deadline that a
// thread of its own keeps. Neither needs the user-interface thread. What the tidy-up could not
// do is left to the next start's sweep.
#pragma once

#include <chrono>

namespace fw::gtk_backend {

// Catches SIGTERM, SIGINT and SIGHUP and starts the thread that keeps the deadline. The first
// of them begins the end and is written, as one byte holding its number, to the descriptor that
// this returns, for the event loop to read; -1 when no descriptor could be made (the deadline
// still ends the process then). Later calls return the same descriptor.
int catch_end_signals(std::chrono::milliseconds deadline);

// The program's own end, asking for status `code`: the bounds hold from now on. Nothing
// changes when an end has begun already.
void begin_own_end(int code);

}  // namespace fw::gtk_backend
