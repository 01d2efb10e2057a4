// Runs the store's transactions on a thread of their own, one at a time, so that a store that
// hangs (a stalled database server, a locked file) never holds up the receiver's loop: the loop
// hands a batch over, goes on serving, and learns the outcome through a descriptor it polls.
#pragma once

#include <condition_variable>
#include <cstdint>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <thread>

#include "event_store.h"

namespace enqx {

// What became of one batch. A namespace-level type: held in a std::optional member of the class
// below, a nested one would be judged not default-constructible before its definition ends.
struct StoreOutcome {
    uint64_t batchId = 0;
    bool stored = false;
    std::string error;  // when not stored
    StoreBatch batch;   // what was given
};

class StoreWorker {
  public:
    using Outcome = StoreOutcome;

    StoreWorker() = default;
    ~StoreWorker();  // waits for the transaction under way
    StoreWorker(const StoreWorker&) = delete;
    StoreWorker& operator=(const StoreWorker&) = delete;

    // Starts the thread that stores into `store`; false with `error` set when it cannot.
    bool Start(std::shared_ptr<EventStore> store, std::string* error);
    // Readable while an outcome waits to be taken.
    int readyFd() const { return readyFds_[0]; }
    // Hands a batch over; false when the previous one is still under way.
    bool Submit(uint64_t batchId, StoreBatch batch);
    // The outcome of the finished batch, if any.
    std::optional<Outcome> Take();
    // True from Submit until the outcome has been taken.
    bool busy() const;

  private:
    void Run();

    std::shared_ptr<EventStore> store_;
    mutable std::mutex lock_;
    std::condition_variable wake_;
    std::optional<Outcome> work_;  // given, not yet started
    std::optional<Outcome> done_;  // finished, not yet taken
    bool working_ = false;
    bool stopping_ = false;
    int readyFds_[2] = {-1, -1};
    std::thread thread_;
};

}  // namespace enqx
