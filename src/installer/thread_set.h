// Threads that belong to one owner, which waits for all of them at its end. Threads that have
// ended are joined whenever a new one starts, so the set does not grow with their number.
#pragma once

#include <functional>
#include <list>
#include <memory>
#include <mutex>
#include <thread>

namespace enqx {

class ThreadSet {
  public:
    ThreadSet() = default;
    ThreadSet(const ThreadSet&) = delete;
    ThreadSet& operator=(const ThreadSet&) = delete;
    ~ThreadSet() { JoinAll(); }

    // Starts `body`; false when no thread could be made.
    bool Start(std::function<void()> body);
    // Waits until every thread has ended, also those started meanwhile by the threads themselves.
    // Not from a thread of the set.
    void JoinAll();

  private:
    struct Entry {
        std::thread thread;
        std::shared_ptr<std::atomic<bool>> ended;
    };
    void JoinEndedLocked();

    std::mutex lock_;
    std::list<Entry> entries_;
};

}  // namespace enqx
