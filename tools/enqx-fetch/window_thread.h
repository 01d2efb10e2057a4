// A stand-in for the installer's main window: a thread of its own that handles every
// WM_DOWN_PROGRESS the way the window does, while the sending download thread waits.
#pragma once

#include <condition_variable>
#include <cstdint>
#include <deque>
#include <mutex>
#include <string>
#include <thread>

#include "platform/message.h"

namespace enqx {

class WindowThread : public MessageReceiver {
  public:
    // `readsJobs`: the reports carry libcurl job records (NN_Down_nn) and are read as the
    // window reads them; otherwise they are only counted.
    explicit WindowThread(bool readsJobs);
    ~WindowThread() override;

    intptr_t Send(uint32_t message, uintptr_t wParam, intptr_t lParam) override;
    bool Post(uint32_t message, uintptr_t wParam, intptr_t lParam) override;

    uint64_t handled() const;
    // The status texts of the last report handled.
    std::string lastStatus() const;

  private:
    struct Message {
        uint32_t message;
        uintptr_t wParam;
        intptr_t lParam;
        bool* done;  // set when handled; null for a posted message
    };
    void Run();
    void Handle(const Message& m);

    mutable std::mutex lock_;
    std::condition_variable queued_, handledOne_;
    std::deque<Message> queue_;
    const bool readsJobs_;
    bool quit_ = false;
    uint64_t handled_ = 0;
    std::string status_;
    std::thread thread_;
};

}  // namespace enqx
