/*
 * Each started thread carries a shared flag that its body sets on return. Start joins and drops
 * the flagged entries under the lock before adding its own, and JoinAll repeatedly takes the whole
 * list out and joins it outside the lock until none remain.
 */
#include "installer/thread_set.h"

#include <atomic>
#include <system_error>

namespace enqx {

bool ThreadSet::Start(std::function<void()> body) {
    auto ended = std::make_shared<std::atomic<bool>>(false);
    std::lock_guard guard(lock_);
    JoinEndedLocked();
    try {
        entries_.push_back({std::thread([body = std::move(body), ended] {
                                body();
                                ended->store(true);
                            }),
                            ended});
    } catch (const std::system_error&) {
        // The body never runs when its thread cannot be made.
        return false;
    }
    return true;
}

void ThreadSet::JoinEndedLocked() {
    for (auto it = entries_.begin(); it != entries_.end();) {
        if (it->ended->load()) {
            it->thread.join();
            it = entries_.erase(it);
        } else {
            ++it;
        }
    }
}

void ThreadSet::JoinAll() {
    for (;;) {
        std::list<Entry> taken;
        {
            std::lock_guard guard(lock_);
            if (entries_.empty())
                return;
            // Joining outside the lock lets the threads being joined start others; those land in
            // the emptied list, and the next pass joins them.
            taken.swap(entries_);
        }
        for (Entry& entry : taken)
            entry.thread.join();
    }
}

}  // namespace enqx
