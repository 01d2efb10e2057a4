/*
 * Moves one batch at a time from the caller's thread to a worker thread that commits it, and hands
 * back the result. Submit fills work_; Run moves it out, commits it with lock_ released and sets
 * done_; it then writes a byte to the pipe so that readyFd becomes readable. Take drains the pipe
 * and empties done_. Start must be called before Submit, since Run only begins there.
 */
#include "store_worker.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <utility>

namespace enqx {

StoreWorker::~StoreWorker() {
    {
        std::lock_guard guard(lock_);
        // Setting stopping_ under lock_ keeps Run from missing it between its check and its wait,
        // and a batch already in work_ is still committed before Run returns.
        stopping_ = true;
    }
    wake_.notify_all();
    if (thread_.joinable())
        thread_.join();
    // These are closed only after the join, because Run writes to readyFds_[1].
    for (int fd : readyFds_) {
        if (fd >= 0)
            ::close(fd);
    }
}

bool StoreWorker::Start(std::shared_ptr<EventStore> store, std::string* error) {
    store_ = std::move(store);
    if (::pipe2(readyFds_, O_CLOEXEC | O_NONBLOCK) != 0) {
        if (error)
            *error = std::string("pipe: ") + std::strerror(errno);
        return false;
    }
    thread_ = std::thread([this] { Run(); });
    return true;
}

bool StoreWorker::Submit(uint64_t batchId, StoreBatch batch) {
    {
        std::lock_guard guard(lock_);
        if (working_ || work_ || done_)
            return false;
        work_.emplace();
        work_->batchId = batchId;
        work_->batch = std::move(batch);
    }
    wake_.notify_all();
    return true;
}

std::optional<StoreWorker::Outcome> StoreWorker::Take() {
    std::lock_guard guard(lock_);
    char sink[16];
    while (::read(readyFds_[0], sink, sizeof sink) > 0) {
    }
    return std::exchange(done_, std::nullopt);
}

bool StoreWorker::busy() const {
    std::lock_guard guard(lock_);
    return working_ || work_ || done_;
}

void StoreWorker::Run() {
    std::unique_lock guard(lock_);
    while (true) {
        wake_.wait(guard, [&] { return stopping_ || work_; });
        if (!work_)
            return;
        Outcome outcome = std::move(*work_);
        work_.reset();
        working_ = true;
        // While Commit runs, busy, Submit and Take can still take the lock and answer.
        guard.unlock();
        outcome.stored = store_->Commit(outcome.batch, &outcome.error);
        guard.lock();
        working_ = false;
        done_ = std::move(outcome);
        const char byte = 1;
        (void)::write(readyFds_[1], &byte, 1);
    }
}

}  // namespace enqx
