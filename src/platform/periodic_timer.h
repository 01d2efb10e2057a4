// A periodic timer: calls a function on a thread of its own once per period until it is stopped.
#pragma once

#include <chrono>
#include <condition_variable>
#include <functional>
#include <mutex>
#include <thread>

namespace enqx {

class PeriodicTimer {
  public:
    PeriodicTimer() = default;
    ~PeriodicTimer();
    PeriodicTimer(const PeriodicTimer&) = delete;
    PeriodicTimer& operator=(const PeriodicTimer&) = delete;

    // Starts calling `tick` every `period`; false when the timer thread cannot be made or the
    // timer already runs.
    bool Start(std::chrono::milliseconds period, std::function<void()> tick);
    // Stops the timer and waits until no call is running. Safe to call more than once.
    void Stop();

  private:
    std::mutex lock_;
    std::condition_variable wake_;
    bool stopping_ = false;
    std::thread thread_;
};

}  // namespace enqx
