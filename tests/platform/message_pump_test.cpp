// Waiting on a thread with a message loop while other threads send to it and are waited for.
#include <gtest/gtest.h>

#include <atomic>
#include <thread>

#include "platform/event.h"
#include "platform/message_pump.h"
#include "platform/message_thread.h"

namespace enqx {
namespace {

constexpr uint32_t kWaitForWorker = 1;
constexpr uint32_t kFromWorker = 2;

// The receiver's handler waits for a worker that sends to the receiver before it ends: without
// handling sent messages while waiting, neither would ever return. Covers the wait started inside
// the worker's own message (the sender is replied to early) and from another message.
TEST(WaitWhileHandlingMessages, ServesSendersItWaitsFor) {
    for (const bool insideWorkerMessage : {true, false}) {
        SCOPED_TRACE(insideWorkerMessage);
        ManualResetEvent workerDone;
        std::atomic<int> fromWorker{0};
        MessageThread receiver([&](uint32_t message, uintptr_t, intptr_t) -> intptr_t {
            if (message == kWaitForWorker)
                WaitWhileHandlingMessages(workerDone);
            else
                ++fromWorker;
            return 7;
        });
        std::thread worker([&] {
            receiver.Send(insideWorkerMessage ? kWaitForWorker : kFromWorker, 0, 0);
            receiver.Send(kFromWorker, 0, 0);
            workerDone.Set();
        });
        if (!insideWorkerMessage)
            receiver.Send(kWaitForWorker, 0, 0);
        worker.join();
        EXPECT_EQ(fromWorker.load(), insideWorkerMessage ? 1 : 2);
    }
}

TEST(WaitWhileHandlingMessages, IsAPlainWaitWithoutAPump) {
    EXPECT_EQ(ThreadMessagePump(), nullptr);
    ManualResetEvent event;
    std::thread setter([&] { event.Set(); });
    WaitWhileHandlingMessages(event);
    setter.join();
    EXPECT_TRUE(event.IsSet());
}

}  // namespace
}  // namespace enqx
