// The engine's network processes, seen from /proc: WebKitGTK says nothing when one dies, so a
// download that it served would otherwise wait for an end that never comes.
#pragma once

#include <sys/types.h>

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <string>
#include <vector>

namespace fw::gtk_backend {

// A process known by its id and its start time, so that a later process given the same id
// is not taken for it.
struct ProcessMark {
    pid_t pid = 0;
    unsigned long long start = 0;

    bool operator==(const ProcessMark&) const = default;
};

// The whole of a small file held open (at most 64 KiB), by plain reads; empty when a read fails.
// A /proc file of a process that ends while it is read fails so (ESRCH), where a C++ stream
// would throw.
std::string read_small_file(int file);

// Every process below this one whose name is `name` (as /proc shows it, at most 15 bytes).
std::vector<ProcessMark> descendants_named(const char* name);

// WebKit's network processes below this one.
std::vector<ProcessMark> network_processes();

// Whether the process is still running (a zombie has ended).
bool still_running(const ProcessMark& process);

// Kills (SIGKILL) every process below this one named `name` and waits at most `wait` for them
// to have ended, their files closed; how many are still running then. A process id given to
// another process meanwhile is never signalled.
std::size_t end_descendants_named(const char* name, std::chrono::milliseconds wait);

// The same for WebKit's network processes.
std::size_t end_network_processes(std::chrono::milliseconds wait);

// Whether one download has been lost with its network process. It is lost when a network
// process that ran as it started (or as it last went on after such an end) has ended, and the
// download has received nothing for `quiet_us` since that end was seen. A server that stalls
// alone never loses a download, nor does the end of a network process that was not serving it
// (the download goes on). A watch that saw no network process as it began watches the first
// one seen later, but that one may have come after the download's own had gone.
class NetworkLossWatch {
  public:
    struct Processes {
        std::function<std::vector<ProcessMark>()> list = network_processes;
        std::function<bool(const ProcessMark&)> running = still_running;
    };

    NetworkLossWatch(std::int64_t quiet_us, Processes processes);

    // One look, with the bytes received so far and the monotonic time; true once lost.
    bool lost(std::uint64_t received, std::int64_t now_us);

  private:
    bool network_ended() const;

    std::int64_t quiet_us_;
    Processes processes_;
    std::vector<ProcessMark> network_;
    std::int64_t ended_at_ = -1;  // when an end was seen; -1: none
    std::uint64_t received_at_end_ = 0;
};

}  // namespace fw::gtk_backend
