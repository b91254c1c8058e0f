// The bounds of the process's end. The end tidies up on the user-interface thread (the running
// downloads, see end_running_downloads), and a hung file system or a blocked thread could hold
// that tidy-up for ever. So, once an end has begun, a request to end by signal that comes after
// a short grace ends the process at once, and so does a deadline that a thread of its own
// keeps. Neither needs the user-interface thread. What the tidy-up could not do is left to the
// next start's sweep.
//
// End signals come in bursts (a logout stops the user's scope with SIGTERM, then SIGHUP; a
// closed terminal sends SIGHUP from the shell and from the kernel), so those within the grace
// of the end's beginning are the same request: the end goes on, tidy-up and all.
#pragma once

#include <chrono>

namespace fw::gtk_backend {

// Catches SIGTERM, SIGINT and SIGHUP and starts the thread that keeps the deadline. SIGINT and
// SIGHUP stay ignored when they were ignored as the process started (nohup, a background job
// of a shell without job control); SIGTERM is always caught. The first of them begins the end
// and is written, as one byte holding its number, to the descriptor that this returns, for the
// event loop to read; -1 when no descriptor could be made (the deadline still ends the process
// then). Later calls return the same descriptor and change nothing.
int catch_end_signals(std::chrono::milliseconds deadline, std::chrono::milliseconds grace);

// The program's own end, asking for status `code`: the bounds hold from now on. Nothing
// changes when an end has begun already.
void begin_own_end(int code);

// The end signal the process is to end by: the one that began the end, or else the first that
// came within the grace of the program's own end; 0 when no signal asked for the end.
int end_signal();

}  // namespace fw::gtk_backend
