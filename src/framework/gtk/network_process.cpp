// Processes below this one, read from /proc/PID/stat.
#include "network_process.h"

#include <dirent.h>
#include <fcntl.h>
#include <poll.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <cerrno>
#include <csignal>
#include <cstdio>
#include <cstring>
#include <map>
#include <optional>
#include <sstream>
#include <string>
#include <utility>

#include "framework/claimed_file.h"

namespace fw::gtk_backend {

// Reads 1 KiB chunks until end of file, checking the 64 KiB cap only before each read. A read
// interrupted by a signal is retried. Any other failure discards the text read so far, so a
// half-read /proc file never reaches the parser.
std::string read_small_file(int file) {
    std::string text;
    char buffer[1024];
    while (text.size() < 64 * 1024) {
        ssize_t got = ::read(file, buffer, sizeof buffer);
        if (got < 0 && errno == EINTR)
            continue;
        // An empty result has no '(' in it, so read_stat turns it into nullopt.
        if (got < 0)
            return {};
        if (got == 0)
            break;
        text.append(buffer, static_cast<std::size_t>(got));
    }
    return text;
}

namespace {

// One parsed stat line. `start` is field 22, the process's start time, which together with the id
// tells a process from a later one given the same id.
struct ProcessStat {
    std::string name;
    char state = '?';
    pid_t parent = 0;
    unsigned long long start = 0;
};

std::string read_proc_file(const std::string& path) {
    // A file that fails to open also yields "", which read_stat rejects like any other unparsable
    // text.
    UniqueFd file(::open(path.c_str(), O_RDONLY | O_CLOEXEC));
    return file ? read_small_file(file.get()) : std::string();
}

// /proc/PID/stat: "pid (name) state ppid ... starttime" (the 22nd field); the name may
// hold blanks and parentheses, so the fields are counted from its last ')'.
std::optional<ProcessStat> read_stat(pid_t pid) {
    std::string text = read_proc_file("/proc/" + std::to_string(pid) + "/stat");
    // The first '(' and the last ')' bound the name. For "12 (a) b) S 1 ..." open is 3 and close
    // is 8, so the name is "a) b".
    std::size_t open = text.find('(');
    std::size_t close = text.rfind(')');
    if (open == std::string::npos || close == std::string::npos || close < open)
        return std::nullopt;
    ProcessStat stat;
    stat.name = text.substr(open + 1, close - open - 1);
    std::istringstream fields(text.substr(close + 1));
    // After the ')' come field 3, the state letter, and field 4, the parent id.
    fields >> stat.state >> stat.parent;
    std::string skipped;
    // Skips fields 5 to 21, which is 17 fields, so the next read lands on field 22. A stream that
    // fails early stops the loop, and the read of `start` then fails too.
    for (int field = 5; field < 22 && fields; ++field) fields >> skipped;
    fields >> stat.start;
    if (!fields)
        return std::nullopt;
    return stat;
}

// A snapshot of every process that could be parsed. A process that ends between readdir and its
// stat read is simply left out.
std::map<pid_t, ProcessStat> all_processes() {
    std::map<pid_t, ProcessStat> processes;
    DIR* proc = ::opendir("/proc");
    if (proc == nullptr)
        return processes;
    while (const dirent* entry = ::readdir(proc)) {
        char* end = nullptr;
        long pid = std::strtol(entry->d_name, &end, 10);
        // Entries that are not wholly a positive decimal number, such as "self", are skipped.
        if (end == entry->d_name || *end != '\0' || pid <= 0)
            continue;
        if (std::optional<ProcessStat> stat = read_stat(static_cast<pid_t>(pid)))
            processes.emplace(static_cast<pid_t>(pid), *stat);
    }
    ::closedir(proc);
    return processes;
}

// Walks up the parent chain from `pid`. The comparison comes after each step, so a process is
// never below itself. With 30→20→10, below(30, 10, …) steps to 20 and then to 10 and returns true.
// A parent missing from the table, or a parent of 0, ends the walk with false.
bool below(pid_t pid, pid_t ancestor, const std::map<pid_t, ProcessStat>& processes) {
    // Bounded by the number of processes, should the table ever hold a loop.
    for (std::size_t steps = 0; steps <= processes.size(); ++steps) {
        auto found = processes.find(pid);
        if (found == processes.end() || found->second.parent <= 0)
            return false;
        pid = found->second.parent;
        if (pid == ancestor)
            return true;
    }
    return false;
}

}  // namespace

std::vector<ProcessMark> descendants_named(const char* name) {
    std::map<pid_t, ProcessStat> processes = all_processes();
    std::vector<ProcessMark> found;
    pid_t self = ::getpid();
    for (const auto& [pid, stat] : processes) {
        // Zombies are skipped because they have already ended.
        if (stat.name == name && stat.state != 'Z' && below(pid, self, processes))
            found.push_back(ProcessMark{pid, stat.start});
    }
    return found;
}

std::vector<ProcessMark> network_processes() {
    return descendants_named("WebKitNetworkPr");
}

bool still_running(const ProcessMark& process) {
    std::optional<ProcessStat> stat = read_stat(process.pid);
    // A matching start time rules out a reused id. 'Z' and 'X' are both ended states.
    return stat && stat->start == process.start && stat->state != 'Z' && stat->state != 'X';
}

namespace {

// A handle on the very process of `process`, once it is known to be that one; none when it has
// ended (or its id went to another process) before the handle was made.
UniqueFd handle_on(const ProcessMark& process) {
    // The check comes after opening. If the marked process is still running then, its id cannot
    // have been reused, so the handle opened before the check refers to it. Checking first would
    // leave a gap in which the id could change hands.
    UniqueFd handle(static_cast<int>(::syscall(SYS_pidfd_open, process.pid, 0)));
    if (!handle || !still_running(process))
        return UniqueFd();
    return handle;
}

// Waits until every handled process has ended or the time is up; those still running.
std::size_t wait_for_ends(std::vector<UniqueFd>& handles, std::chrono::milliseconds wait) {
    // The deadline is fixed once, so retried polls never stretch the total wait.
    auto deadline = std::chrono::steady_clock::now() + wait;
    while (!handles.empty()) {
        auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
            deadline - std::chrono::steady_clock::now());
        // duration_cast truncates, so less than 1 ms left already ends the loop.
        if (left.count() <= 0)
            break;
        std::vector<pollfd> polled;
        for (const UniqueFd& handle : handles) polled.push_back(pollfd{handle.get(), POLLIN, 0});
        // On EINTR every revents is still 0, so all handles are kept and the poll is retried with
        // the time left.
        if (::poll(polled.data(), polled.size(), static_cast<int>(left.count())) < 0 &&
            errno != EINTR)
            break;
        std::vector<UniqueFd> running;
        for (std::size_t i = 0; i < handles.size(); ++i) {
            // Any event counts as an end, including POLLERR or POLLHUP, not only POLLIN.
            if (polled[i].revents == 0)
                running.push_back(std::move(handles[i]));
        }
        handles = std::move(running);
    }
    return handles.size();
}

}  // namespace

std::size_t end_descendants_named(const char* name, std::chrono::milliseconds wait) {
    std::vector<UniqueFd> handles;
    for (const ProcessMark& process : descendants_named(name)) {
        UniqueFd handle = handle_on(process);
        if (!handle)
            continue;
        // Signalling through the handle rather than the id means only the process checked by
        // handle_on can receive SIGKILL. A process whose handle or signal fails is not counted in
        // the result.
        if (::syscall(SYS_pidfd_send_signal, handle.get(), SIGKILL, nullptr, 0) == 0)
            handles.push_back(std::move(handle));
    }
    return wait_for_ends(handles, wait);
}

std::size_t end_network_processes(std::chrono::milliseconds wait) {
    return end_descendants_named("WebKitNetworkPr", wait);
}

NetworkLossWatch::NetworkLossWatch(std::int64_t quiet_us, Processes processes)
    : quiet_us_(quiet_us), processes_(std::move(processes)), network_(processes_.list()) {}

bool NetworkLossWatch::network_ended() const {
    // The end of any one watched process is enough.
    for (const ProcessMark& process : network_) {
        if (!processes_.running(process))
            return true;
    }
    return false;
}

// Example with quiet_us 5 s: an end is seen at 10 s with 1000 bytes received. Then 1000 at 14 s
// gives false and 1000 at 15 s gives true. 1200 at 12 s instead resets the watch and lists the
// processes again.
bool NetworkLossWatch::lost(std::uint64_t received, std::int64_t now_us) {
    if (ended_at_ < 0) {
        // Until some process is found, every look lists again.
        if (network_.empty())
            network_ = processes_.list();
        else if (network_ended()) {
            ended_at_ = now_us;
            received_at_end_ = received;
        }
        return false;
    }
    if (received != received_at_end_) {
        // It went on: the process that ended was not serving it.
        ended_at_ = -1;
        network_ = processes_.list();
        return false;
    }
    return now_us - ended_at_ >= quiet_us_;
}

}  // namespace fw::gtk_backend
