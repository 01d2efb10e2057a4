#include "platform/message_thread.h"

#include <gtest/gtest.h>

#include <functional>
#include <thread>
#include <vector>

#include "support/receiver_contract.h"

namespace enqx {
namespace {

// Posts and sends from several threads are all handled, one at a time, on the receiver's own
// thread; each Send returns its own message's result once it has been handled; Close handles
// what is still queued and refuses what comes after.
TEST(MessageThread, HandlesEverythingOnItsThreadAndAnswersEachSend) {
    std::vector<uintptr_t> posted;  // touched by the handler only
    std::thread::id handlerThread;
    bool sameThread = true;
    MessageThread window([&](uint32_t message, uintptr_t wParam, intptr_t lParam) -> intptr_t {
        if (handlerThread == std::thread::id())
            handlerThread = std::this_thread::get_id();
        sameThread = sameThread && handlerThread == std::this_thread::get_id();
        if (message == 1) {
            posted.push_back(wParam);
            return 0;
        }
        return static_cast<intptr_t>(wParam) * 10 + lParam;
    });

    std::vector<std::thread> senders;
    std::vector<intptr_t> results(4);
    for (int t = 0; t < 4; ++t) {
        senders.emplace_back([&, t] {
            for (int i = 0; i < 100; ++i)
                window.Post(1, static_cast<uintptr_t>(t * 100 + i), 0);
            results[t] = window.Send(2, static_cast<uintptr_t>(t), 7);
        });
    }
    for (std::thread& sender : senders)
        sender.join();
    EXPECT_EQ(results, (std::vector<intptr_t>{7, 17, 27, 37}));
    EXPECT_TRUE(window.Post(1, 999, 0));
    window.Close();

    EXPECT_EQ(window.handled(), 405u);
    EXPECT_TRUE(sameThread);
    EXPECT_NE(handlerThread, std::this_thread::get_id());
    ASSERT_EQ(posted.size(), 401u);
    EXPECT_EQ(posted.back(), 999u);
    EXPECT_FALSE(window.Post(1, 0, 0));
    EXPECT_EQ(window.Send(2, 1, 1), 0);
}

// A handler that sends to its own window is answered at once instead of waiting for itself.
TEST(MessageThread, ASendFromTheHandlerIsHandledAtOnce) {
    MessageThread* self = nullptr;
    MessageThread window([&](uint32_t message, uintptr_t, intptr_t) -> intptr_t {
        return message == 1 ? self->Send(2, 0, 0) + 1 : 41;
    });
    self = &window;
    EXPECT_EQ(window.Send(1, 0, 0), 42);
}

// The receivers' common promises, kept by a MessageThread.
class MessageThreadRig {
  public:
    explicit MessageThreadRig(MessageHandler handler) : thread_(std::move(handler)) {}
    MessageReceiver& receiver() { return thread_; }
    void FromOtherThread(const std::function<void()>& work) { std::thread(work).join(); }
    void Close() { thread_.Close(); }

  private:
    MessageThread thread_;
};
INSTANTIATE_TYPED_TEST_SUITE_P(OnOwnThread, ReceiverContract, MessageThreadRig);

}  // namespace
}  // namespace enqx
