// A manual-reset event: once set it stays set and releases every waiter, present and future.
#pragma once

#include <chrono>
#include <condition_variable>
#include <mutex>

namespace enqx {

class ManualResetEvent {
  public:
    void Set();
    bool IsSet() const;
    void Wait() const;
    // True when the event was set within `timeout`.
    bool WaitFor(std::chrono::milliseconds timeout) const;

  private:
    mutable std::mutex lock_;
    mutable std::condition_variable changed_;
    bool set_ = false;
};

}  // namespace enqx
