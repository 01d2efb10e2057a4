// What every message receiver with a thread of its own promises, written once and run against
// each kind (a MessageThread, the window's Qt receiver). A rig type makes the receiver with a
// handler and runs work on a thread other than the receiver's while the receiver's thread
// handles messages:
//   explicit Rig(MessageHandler handler);
//   MessageReceiver& receiver();
//   void FromOtherThread(const std::function<void()>& work);  // returns when work has ended
//   void Close();
#pragma once

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <memory>
#include <mutex>
#include <thread>
#include <vector>

#include "platform/event.h"
#include "platform/message.h"
#include "platform/message_dispatcher.h"
#include "platform/message_pump.h"

namespace enqx {

template <typename Rig>
class ReceiverContract : public ::testing::Test {};

TYPED_TEST_SUITE_P(ReceiverContract);

// Messages and calls, sent and posted from several threads, are handled one at a time on the
// receiver's own thread, each sender's in the order it sent them; each Send and SendCall returns
// its own result.
TYPED_TEST_P(ReceiverContract, HandlesMessagesAndCallsInOrderOnItsThread) {
    constexpr int kSenders = 3;
    constexpr int kRounds = 40;
    std::vector<std::vector<int>> seen(kSenders);  // touched on the receiver's thread only
    std::atomic<bool> oneThread{true};
    std::thread::id handlerThread;
    auto onReceiverThread = [&] {
        if (handlerThread == std::thread::id())
            handlerThread = std::this_thread::get_id();
        if (handlerThread != std::this_thread::get_id())
            oneThread = false;
    };
    TypeParam rig([&](uint32_t message, uintptr_t wParam, intptr_t lParam) -> intptr_t {
        onReceiverThread();
        seen[wParam].push_back(static_cast<int>(lParam));
        return message == 2 ? lParam * 10 : 0;
    });
    MessageReceiver& receiver = rig.receiver();
    std::vector<intptr_t> results(kSenders * 2);
    rig.FromOtherThread([&] {
        std::vector<std::thread> senders;
        for (int s = 0; s < kSenders; ++s) {
            senders.emplace_back([&, s] {
                const auto w = static_cast<uintptr_t>(s);
                for (int i = 0; i < kRounds; i += 2) {
                    receiver.Post(1, w, i);
                    receiver.PostCall([&, s, i] {
                        onReceiverThread();
                        seen[s].push_back(i + 1);
                    });
                }
                results[s * 2] = receiver.Send(2, w, kRounds);
                results[s * 2 + 1] = receiver.SendCall([&, s] {
                    onReceiverThread();
                    seen[s].push_back(kRounds + 1);
                    return intptr_t{s + 100};
                });
            });
        }
        for (std::thread& sender : senders)
            sender.join();
    });
    for (int s = 0; s < kSenders; ++s) {
        SCOPED_TRACE(s);
        std::vector<int> expected(kRounds + 2);
        for (int i = 0; i < kRounds + 2; ++i)
            expected[i] = i;
        EXPECT_EQ(seen[s], expected);
        EXPECT_EQ(results[s * 2], kRounds * 10);
        EXPECT_EQ(results[s * 2 + 1], s + 100);
    }
    EXPECT_TRUE(oneThread);
}

// What the receiver's own thread sends to itself runs at once instead of waiting for itself.
TYPED_TEST_P(ReceiverContract, ASendFromItsOwnThreadRunsAtOnce) {
    MessageReceiver* self = nullptr;
    TypeParam rig([&](uint32_t message, uintptr_t, intptr_t) -> intptr_t {
        if (message != 1)
            return 40;
        return self->Send(2, 0, 0) + self->SendCall([] { return intptr_t{2}; });
    });
    self = &rig.receiver();
    intptr_t result = 0;
    rig.FromOtherThread([&] { result = self->Send(1, 0, 0); });
    EXPECT_EQ(result, 42);
}

// A handler that waits for another thread through WaitWhileHandlingMessages lets its own sender
// go on (with 0) and keeps serving what that thread sends meanwhile: the receiver's thread is
// registered as its pump.
TYPED_TEST_P(ReceiverContract, AWaitingHandlerRepliesEarlyAndKeepsServing) {
    ManualResetEvent released;
    ManualResetEvent waitEnded;
    TypeParam rig([&](uint32_t, uintptr_t, intptr_t) -> intptr_t {
        WaitWhileHandlingMessages(released);
        waitEnded.Set();
        return 5;
    });
    MessageReceiver& receiver = rig.receiver();
    intptr_t early = -1;
    intptr_t served = -1;
    rig.FromOtherThread([&] {
        early = receiver.Send(1, 0, 0);
        served = receiver.SendCall([] { return intptr_t{7}; });
        released.Set();
    });
    EXPECT_EQ(early, 0);
    EXPECT_EQ(served, 7);
    // Only a guard against hanging: the wait has ended once `released` is set.
    EXPECT_TRUE(waitEnded.WaitFor(std::chrono::seconds(30)));
}

// A closed receiver takes nothing more: sends give 0 and posts false at once, and a call is
// neither run nor kept (what it holds is released when the refusing call returns).
TYPED_TEST_P(ReceiverContract, AClosedReceiverRunsAndKeepsNothing) {
    std::atomic<int> handled{0};
    TypeParam rig([&](uint32_t, uintptr_t, intptr_t) -> intptr_t {
        ++handled;
        return 1;
    });
    MessageReceiver& receiver = rig.receiver();
    rig.Close();
    auto held = std::make_shared<int>(0);
    const std::weak_ptr<int> watch = held;
    std::atomic<bool> ran{false};
    rig.FromOtherThread([&] {
        EXPECT_EQ(receiver.Send(1, 0, 0), 0);
        EXPECT_FALSE(receiver.Post(1, 0, 0));
        EXPECT_EQ(receiver.SendCall([&ran, held] {
            ran = true;
            return intptr_t{*held + 1};
        }),
                  0);
        EXPECT_FALSE(receiver.PostCall([&ran, keep = std::move(held)] { ran = true; }));
        EXPECT_TRUE(watch.expired());
    });
    EXPECT_FALSE(ran);
    EXPECT_EQ(handled.load(), 0);
}

REGISTER_TYPED_TEST_SUITE_P(ReceiverContract, HandlesMessagesAndCallsInOrderOnItsThread,
                            ASendFromItsOwnThreadRunsAtOnce,
                            AWaitingHandlerRepliesEarlyAndKeepsServing,
                            AClosedReceiverRunsAndKeepsNothing);

}  // namespace enqx
