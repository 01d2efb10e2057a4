// A value that several threads read and replace as a whole, guarded by its own lock. Readers get
// a copy, so a value is never seen half-written.
#pragma once

#include <mutex>
#include <utility>

namespace enqx {

template <class T>
class SharedValue {
  public:
    SharedValue() = default;
    explicit SharedValue(T initial) : initial_(initial), value_(std::move(initial)) {}
    SharedValue(const SharedValue&) = delete;
    SharedValue& operator=(const SharedValue&) = delete;

    T Get() const {
        std::lock_guard guard(lock_);
        return value_;
    }
    void Set(T value) {
        std::lock_guard guard(lock_);
        value_ = std::move(value);
    }
    // Back to the value the object was made with.
    void Reset() { Set(initial_); }

  private:
    const T initial_{};
    mutable std::mutex lock_;
    T value_{};
};

}  // namespace enqx
