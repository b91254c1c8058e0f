/*
 * Tests PoisonMutex. A holder that leaves its guard by exception marks the mutex poisoned for
 * every later lock. A normal release does not, and neither does a guard taken and released during
 * an unrelated exception or during unwinding.
 */
#include "framework/poison_mutex.h"

#include <gtest/gtest.h>

#include <stdexcept>
#include <thread>

namespace {

TEST(PoisonMutex, HolderLeavingByExceptionPoisonsForEveryLaterHolder) {
    fw::PoisonMutex<int> mutex(1);
    EXPECT_FALSE(mutex.lock().poisoned());

    std::thread failing([&] {
        try {
            auto guard = mutex.lock();
            *guard = 2;
            throw std::runtime_error("worker failed while holding the lock");
        } catch (const std::runtime_error&) {
        }
    });
    // Joining before relocking ensures that the throwing holder's guard is already gone.
    failing.join();

    auto guard = mutex.lock();
    EXPECT_TRUE(guard.poisoned());
    EXPECT_EQ(*guard, 2) << "the value written before the failure stays";
}

TEST(PoisonMutex, NormalReleaseAndExceptionsOutsideTheLockDoNotPoison) {
    fw::PoisonMutex<int> mutex;
    { auto guard = mutex.lock(); }
    try {
        throw std::runtime_error("unrelated");
    } catch (const std::runtime_error&) {
        // A guard taken and released while an exception is already in flight is no failure
        // of its holder.
        auto guard = mutex.lock();
    }
    EXPECT_FALSE(mutex.is_poisoned());
}

TEST(PoisonMutex, GuardTakenDuringUnwindingOnlyPoisonsForItsOwnException) {
    fw::PoisonMutex<int> mutex;
    struct TakesLockInDestructor {
        fw::PoisonMutex<int>& m;
        // This guard lives only while the destructor runs during the throw's unwinding, so the
        // exception was in flight before the guard was taken.
        ~TakesLockInDestructor() { auto guard = m.lock(); }
    };
    try {
        TakesLockInDestructor t{mutex};
        throw std::runtime_error("unwinding");
    } catch (const std::runtime_error&) {
    }
    EXPECT_FALSE(mutex.is_poisoned());
}

}  // namespace
