#pragma once

#include <exception>
#include <mutex>
#include <optional>
#include <utility>

namespace ovek {

// A value behind its own lock. An exception unwinding through a held guard
// may leave the value half-updated, so it poisons the slot for good: every
// later lock() answers nothing and the caller reports "lockPoisoned".
template <typename T>
class Slot {
 public:
  class Guard {
   public:
    Guard(Guard&& other) noexcept
        : slot_(std::exchange(other.slot_, nullptr)), exceptions_at_entry_(other.exceptions_at_entry_) {}
    Guard(const Guard&) = delete;
    Guard& operator=(const Guard&) = delete;
    Guard& operator=(Guard&&) = delete;

    ~Guard() {
      if (slot_ == nullptr) return;
      if (std::uncaught_exceptions() > exceptions_at_entry_) slot_->poisoned_ = true;
      slot_->mutex_.unlock();
    }

    T& operator*() const { return slot_->value_; }
    T* operator->() const { return &slot_->value_; }

   private:
    friend class Slot;
    explicit Guard(Slot* slot) : slot_(slot), exceptions_at_entry_(std::uncaught_exceptions()) {}

    Slot* slot_;
    int exceptions_at_entry_;
  };

  std::optional<Guard> lock() {
    mutex_.lock();
    if (poisoned_) {
      mutex_.unlock();
      return std::nullopt;
    }
    return Guard(this);
  }

  bool poisoned() {
    std::lock_guard hold(mutex_);
    return poisoned_;
  }

 private:
  std::mutex mutex_;
  bool poisoned_ = false;
  T value_{};
};

}  // namespace ovek
