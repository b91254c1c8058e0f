// A mutex that remembers a holder leaving by an exception. Once poisoned it stays poisoned;
// later holders still get the lock and are told, and decide themselves whether to go on.
#pragma once

#include <exception>
#include <mutex>
#include <utility>

namespace fw {

template <class T>
class PoisonMutex {
  public:
    class Guard {
      public:
        explicit Guard(PoisonMutex& owner)
            : owner_(&owner), lock_(owner.mutex_), exceptions_(std::uncaught_exceptions()) {}
        ~Guard() {
            if (std::uncaught_exceptions() > exceptions_)
                owner_->poisoned_ = true;
        }
        Guard(const Guard&) = delete;
        Guard& operator=(const Guard&) = delete;

        // True when an earlier holder left by an exception.
        bool poisoned() const { return owner_->poisoned_; }
        T& operator*() { return owner_->value_; }
        T* operator->() { return &owner_->value_; }

      private:
        PoisonMutex* owner_;
        std::unique_lock<std::mutex> lock_;
        int exceptions_;
    };

    PoisonMutex() = default;
    explicit PoisonMutex(T value) : value_(std::move(value)) {}
    PoisonMutex(const PoisonMutex&) = delete;
    PoisonMutex& operator=(const PoisonMutex&) = delete;

    Guard lock() { return Guard(*this); }
    bool is_poisoned() {
        std::lock_guard<std::mutex> l(mutex_);
        return poisoned_;
    }

  private:
    std::mutex mutex_;
    bool poisoned_ = false;
    T value_{};
};

inline constexpr const char* POISONED_LOCK_TEXT = "poisoned lock: another task failed inside";

}  // namespace fw
