// The end's bounds: a signal handler and a thread, both kept to what is safe while another
// thread of the process may be stuck anywhere (no locks, no allocation, no stdio).
#include "end_bounds.h"

#include <fcntl.h>
#include <pthread.h>
#include <semaphore.h>
#include <time.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <csignal>
#include <mutex>
#include <system_error>
#include <thread>

namespace fw::gtk_backend {

namespace {

constexpr int END_SIGNALS[] = {SIGTERM, SIGINT, SIGHUP};

std::atomic<bool> end_begun{false};
// When the end began (CLOCK_MONOTONIC, in nanoseconds; 0 while it is being set), and how long
// after that further end signals belong to the same request.
std::atomic<long long> begun_at{0};
std::atomic<long long> grace_ns{0};
// The signal that the process is to end by (0: none asked), and the status asked for.
std::atomic<int> asked_signal{0};
std::atomic<int> end_code{0};
// Posted once, as the end begins; the deadline thread waits for it.
sem_t end_started;
std::once_flag semaphore_made;
int wake_pipe[2] = {-1, -1};

void make_semaphore() {
    std::call_once(semaphore_made, [] { ::sem_init(&end_started, 0, 0); });
}

// Safe in a signal handler (clock_gettime is).
long long monotonic_ns() {
    timespec now{};
    ::clock_gettime(CLOCK_MONOTONIC, &now);
    return static_cast<long long>(now.tv_sec) * 1000000000LL + now.tv_nsec;
}

void set_action(int signal, void (*handler)(int)) {
    struct sigaction action {};
    action.sa_handler = handler;
    ::sigemptyset(&action.sa_mask);
    for (int other : END_SIGNALS) ::sigaddset(&action.sa_mask, other);
    action.sa_flags = SA_RESTART;
    ::sigaction(signal, &action, nullptr);
}

bool ignored_at_start(int signal) {
    struct sigaction current {};
    return ::sigaction(signal, nullptr, &current) == 0 && (current.sa_flags & SA_SIGINFO) == 0 &&
           current.sa_handler == SIG_IGN;
}

// The first signal that asks for the end is the one the process ends by. Safe in a signal
// handler.
void ask_signal(int signal) {
    int none = 0;
    (void)asked_signal.compare_exchange_strong(none, signal);
}

// Safe in a signal handler.
bool begin_end(int signal, int code) {
    bool expected = false;
    if (!end_begun.compare_exchange_strong(expected, true))
        return false;
    begun_at.store(monotonic_ns());
    if (signal != 0)
        ask_signal(signal);
    end_code.store(code);
    ::sem_post(&end_started);
    return true;
}

// Whether an end signal now belongs to the end already begun. While the beginning's time is
// still being set, it does.
bool within_grace() {
    long long begun = begun_at.load();
    return begun == 0 || monotonic_ns() - begun < grace_ns.load();
}

void on_end_signal(int signal) {
    int saved_errno = errno;
    if (begin_end(signal, 128 + signal)) {
        auto byte = static_cast<unsigned char>(signal);
        if (wake_pipe[1] >= 0)
            (void)!::write(wake_pipe[1], &byte, 1);
    } else if (within_grace()) {
        // The same request as the one that began the end: the end goes on, tidy-up and all.
        ask_signal(signal);
    } else {
        // A request after the grace: the end is taking too long for whoever sent it, and it
        // ends the process at once, once this handler has returned.
        set_action(signal, SIG_DFL);
        ::raise(signal);
    }
    errno = saved_errno;
}

// A tidy-up cut short never reports success: the process ends by the signal that asked for
// the end, or with the status the program asked for, 1 in place of 0.
[[noreturn]] void end_cut_short() {
    int signal = asked_signal.load();
    if (signal != 0) {
        set_action(signal, SIG_DFL);
        sigset_t only;
        ::sigemptyset(&only);
        ::sigaddset(&only, signal);
        ::pthread_sigmask(SIG_UNBLOCK, &only, nullptr);
        ::raise(signal);
    }
    int code = end_code.load();
    ::_exit(code != 0 ? code : 1);
}

void keep_deadline(std::chrono::milliseconds deadline) {
    while (::sem_wait(&end_started) != 0 && errno == EINTR) {
    }
    std::this_thread::sleep_for(deadline);
    end_cut_short();
}

int install(std::chrono::milliseconds deadline, std::chrono::milliseconds grace) {
    make_semaphore();
    grace_ns.store(std::chrono::nanoseconds(grace).count());
    if (::pipe2(wake_pipe, O_CLOEXEC | O_NONBLOCK) != 0)
        wake_pipe[0] = wake_pipe[1] = -1;
    try {
        std::thread(keep_deadline, deadline).detach();
    } catch (const std::system_error&) {
        // No deadline then; a signal after the grace still ends the process.
    }
    for (int signal : END_SIGNALS) {
        if (signal != SIGTERM && ignored_at_start(signal))
            continue;
        set_action(signal, on_end_signal);
    }
    return wake_pipe[0];
}

}  // namespace

int catch_end_signals(std::chrono::milliseconds deadline, std::chrono::milliseconds grace) {
    static const int descriptor = install(deadline, grace);
    return descriptor;
}

void begin_own_end(int code) {
    make_semaphore();
    (void)begin_end(0, code);
}

int end_signal() {
    return asked_signal.load();
}

}  // namespace fw::gtk_backend
