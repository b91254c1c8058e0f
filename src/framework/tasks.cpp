// The asynchronous run time (two workers) and blocking tasks (a thread each).
#include "tasks.h"

#include <atomic>
#include <condition_variable>
#include <deque>
#include <exception>
#include <memory>
#include <mutex>
#include <system_error>
#include <thread>

#include "fatal.h"

namespace fw {

namespace {

// A fixed set of workers draining one queue; used for the asynchronous run time.
class WorkerPool {
  public:
    explicit WorkerPool(unsigned workers) : workers_(workers) {}

    void submit(std::function<void()> task) {
        std::lock_guard<std::mutex> lock(mutex_);
        queue_.push_back(std::move(task));
        if (started_ < workers_) {
            ++started_;
            std::thread([this] { work(); }).detach();
        }
        ready_.notify_one();
    }

  private:
    void work() {
        for (;;) {
            std::function<void()> task;
            {
                std::unique_lock<std::mutex> lock(mutex_);
                ready_.wait(lock, [this] { return !queue_.empty(); });
                task = std::move(queue_.front());
                queue_.pop_front();
            }
            task();
        }
    }

    unsigned workers_;
    unsigned started_ = 0;
    std::mutex mutex_;
    std::condition_variable ready_;
    std::deque<std::function<void()>> queue_;
};

WorkerPool& async_pool() {
    static WorkerPool* pool = new WorkerPool(2);  // lives as long as the process
    return *pool;
}

std::string join_error_text(const std::exception_ptr& error) {
    try {
        std::rethrow_exception(error);
    } catch (const std::exception& e) {
        return std::string("task panicked: ") + e.what();
    } catch (...) {
        return "task panicked";
    }
}

void start_detached_thread(std::function<void()> body) {
    std::thread(std::move(body)).detach();
}

std::atomic<ThreadStarter> blocking_thread_starter{start_detached_thread};

struct BlockingJob {
    std::function<Status()> work;
    std::function<void(Status)> done;
};

void run_blocking_job(BlockingJob& job) {
    Status outcome = success();
    try {
        outcome = job.work();
    } catch (...) {
        outcome = Error{join_error_text(std::current_exception())};
    }
    job.done(std::move(outcome));
}

}  // namespace

void set_blocking_thread_starter(ThreadStarter starter) {
    blocking_thread_starter.store(starter ? starter : start_detached_thread);
}

void spawn_async_task(std::function<void()> task) {
    async_pool().submit([task = std::move(task)] {
        try {
            task();
        } catch (...) {
            // A task that fails ends alone; the run time goes on.
        }
    });
}

void spawn_blocking_task(std::function<Status()> work, std::function<void(Status)> done) {
    // Blocking work may wait for a long time (a lock, the user-interface thread), so each
    // job gets a thread of its own rather than a slot in a bounded pool.
    // The job is shared so that `done` survives a thread that never starts.
    auto job = std::make_shared<BlockingJob>(BlockingJob{std::move(work), std::move(done)});
    try {
        blocking_thread_starter.load()([job] { run_blocking_job(*job); });
    } catch (const std::system_error& e) {
        job->done(Error{std::string("failed to spawn thread: ") + e.what()});
    }
}

void spawn_essential_task(std::string what, std::function<void()> work) {
    spawn_blocking_task(
        [work = std::move(work)] {
            work();
            return success();
        },
        [what = std::move(what)](Status outcome) {
            if (!outcome)
                fatal(what + " failed", outcome.error());
        });
}

}  // namespace fw
