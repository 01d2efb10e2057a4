/*
 * Runs a worker thread that takes messages from a queue shared under one mutex. Send queues a
 * message with a done flag and blocks until Run has handled it; Post queues one and returns at
 * once. Run calls Handle with the lock released, then counts the message and signals handledOne_.
 * The destructor sets quit_ and joins, but Run returns only once the queue is empty, so every
 * queued message is still handled.
 */
#include "window_thread.h"

#include <cstdio>

#include "down/curl_job.h"

namespace enqx {

// thread_ is declared last, so the mutex, queue and flags already exist when Run starts.
WindowThread::WindowThread(bool readsJobs) : readsJobs_(readsJobs), thread_([this] { Run(); }) {}

WindowThread::~WindowThread() {
    {
        std::lock_guard guard(lock_);
        quit_ = true;
    }
    queued_.notify_all();
    thread_.join();
}

// Always returns 0, whatever the handler did.
intptr_t WindowThread::Send(uint32_t message, uintptr_t wParam, intptr_t lParam) {
    bool done = false;
    std::unique_lock lock(lock_);
    queue_.push_back({message, wParam, lParam, &done});
    queued_.notify_one();
    // Several senders can wait at once; each wakes on notify_all and checks only its own flag.
    handledOne_.wait(lock, [&] { return done; });
    return 0;
}

bool WindowThread::Post(uint32_t message, uintptr_t wParam, intptr_t lParam) {
    std::lock_guard guard(lock_);
    queue_.push_back({message, wParam, lParam, nullptr});
    queued_.notify_one();
    return true;
}

uint64_t WindowThread::handled() const {
    std::lock_guard guard(lock_);
    return handled_;
}

std::string WindowThread::lastStatus() const {
    std::lock_guard guard(lock_);
    return status_;
}

void WindowThread::Run() {
    std::unique_lock lock(lock_);
    for (;;) {
        queued_.wait(lock, [&] { return quit_ || !queue_.empty(); });
        if (queue_.empty())
            return;
        const Message m = queue_.front();
        queue_.pop_front();
        // Released because Handle takes lock_ itself and std::mutex is not recursive; it also lets
        // senders queue meanwhile.
        lock.unlock();
        Handle(m);
        lock.lock();
        ++handled_;
        if (m.done) {
            *m.done = true;
            handledOne_.notify_all();
        }
    }
}

// What the installer's window does with a report: read the record, work out amount, percent
// and speed, and format the texts it shows.
void WindowThread::Handle(const Message& m) {
    // Only progress reports carrying a non-null record and an lParam of 999 are read; all others
    // are only counted in Run.
    if (!readsJobs_ || m.message != WM_DOWN_PROGRESS || m.wParam == 0 || m.lParam != 999)
        return;
    const auto& job = *reinterpret_cast<const DownJob*>(m.wParam);
    // The factor is 1/1048576, so bytes become megabytes: 524288 bytes gives 0.5, and against a
    // total of 2 MB that is 25 percent.
    const double doneMB = static_cast<double>(job.current) * 9.5367431640625e-7;
    const double totalMB = job.remoteLength * 9.5367431640625e-7;
    // A zero or unknown total shows 0 percent instead of dividing by zero.
    const int percent = totalMB > 0 ? static_cast<int>(doneMB / totalMB * 100) : 0;
    char text[512];
    std::snprintf(text, sizeof text, "%d %s %d%% %.2fMB/%.2fMB %.2fKB/S", job.kind, job.url.c_str(),
                  percent, doneMB, totalMB, job.speed);
    std::lock_guard guard(lock_);
    status_ = text;
}

}  // namespace enqx
