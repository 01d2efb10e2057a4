// What the dispatcher does when its receiver closes while senders wait: the part of closing that
// a receiver on a thread of its own (which handles what is queued first) does not show.
#include "platform/message_dispatcher.h"

#include <gtest/gtest.h>

#include <atomic>
#include <functional>
#include <memory>
#include <thread>

#include "platform/event.h"

namespace enqx {
namespace {

// A sender waiting in Send or SendCall when the receiver closes gets 0 at once; a call queued
// behind it is dropped unrun and released, and the handling thread runs nothing afterwards.
TEST(MessageDispatcher, CloseAnswersWaitingSendersAndDropsWhatIsQueued) {
    using Waiting = std::function<intptr_t(MessageDispatcher&)>;
    const Waiting kinds[] = {
        [](MessageDispatcher& d) { return d.Send(1, 0, 0); },
        [](MessageDispatcher& d) { return d.SendCall([] { return intptr_t{2}; }); },
    };
    for (const Waiting& wait : kinds) {
        std::atomic<int> ran{0};
        ManualResetEvent queued;  // the wake: set once something waits to be handled
        MessageDispatcher dispatcher(
            [&](uint32_t, uintptr_t, intptr_t) -> intptr_t {
                ++ran;
                return 1;
            },
            [&] { queued.Set(); });
        dispatcher.Attach();
        intptr_t answer = -1;
        std::thread sender([&] { answer = wait(dispatcher); });
        queued.Wait();
        auto held = std::make_shared<int>(1);
        const std::weak_ptr<int> watch = held;
        EXPECT_TRUE(dispatcher.PostCall([&ran, keep = std::move(held)] { ++ran; }));
        dispatcher.Close();
        sender.join();
        EXPECT_EQ(answer, 0);
        EXPECT_TRUE(watch.expired());
        dispatcher.HandleNext();
        EXPECT_EQ(ran.load(), 0);
        dispatcher.Detach();
    }
}

}  // namespace
}  // namespace enqx
