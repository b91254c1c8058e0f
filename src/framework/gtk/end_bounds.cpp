// The end's bounds: a signal handler and a thread, both kept to what is safe while another
// thread of the process may be stuck anywhere (no locks, no allocation, no stdio).
#include "end_bounds.h"

#include <fcntl.h>
#include <pthread.h>
#include <semaphore.h>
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
// The signal that asked for the end (0: the program's own end), and the status asked for.
std::atomic<int> end_signal{0};
std::atomic<int> end_code{0};
// Posted once, as the end begins; the deadline thread waits for it.
sem_t end_started;
std::once_flag semaphore_made;
int wake_pipe[2] = {-1, -1};

void make_semaphore() {
    std::call_once(semaphore_made, [] { ::sem_init(&end_started, 0, 0); });
}

void set_action(int signal, void (*handler)(int)) {
    struct sigaction action {};
    action.sa_handler = handler;
    ::sigemptyset(&action.sa_mask);
    for (int other : END_SIGNALS) ::sigaddset(&action.sa_mask, other);
    action.sa_flags = SA_RESTART;
    ::sigaction(signal, &action, nullptr);
}

// Safe in a signal handler.
bool begin_end(int signal, int code) {
    bool expected = false;
    if (!end_begun.compare_exchange_strong(expected, true))
        return false;
    end_signal.store(signal);
    end_code.store(code);
    for (int each : END_SIGNALS) set_action(each, SIG_DFL);
    ::sem_post(&end_started);
    return true;
}

void on_end_signal(int signal) {
    int saved_errno = errno;
    if (begin_end(signal, 128 + signal)) {
        auto byte = static_cast<unsigned char>(signal);
        if (wake_pipe[1] >= 0)
            (void)!::write(wake_pipe[1], &byte, 1);
    } else {
        // The end had begun as this one came: it ends the process, as it would have a moment
        // later, once this handler has returned.
        set_action(signal, SIG_DFL);
        ::raise(signal);
    }
    errno = saved_errno;
}

// A tidy-up cut short never reports success: the process ends by the signal that asked for
// the end, or with the status the program asked for, 1 in place of 0.
[[noreturn]] void end_cut_short() {
    int signal = end_signal.load();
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

int install(std::chrono::milliseconds deadline) {
    make_semaphore();
    if (::pipe2(wake_pipe, O_CLOEXEC | O_NONBLOCK) != 0)
        wake_pipe[0] = wake_pipe[1] = -1;
    try {
        std::thread(keep_deadline, deadline).detach();
    } catch (const std::system_error&) {
        // No deadline then; a second signal still ends the process.
    }
    // An end begun before this keeps the default actions.
    if (!end_begun.load()) {
        for (int signal : END_SIGNALS) set_action(signal, on_end_signal);
    }
    return wake_pipe[0];
}

}  // namespace

int catch_end_signals(std::chrono::milliseconds deadline) {
    static const int descriptor = install(deadline);
    return descriptor;
}

void begin_own_end(int code) {
    make_semaphore();
    (void)begin_end(0, code);
}

}  // namespace fw::gtk_backend
