#include <arpa/inet.h>
#include <gtest/gtest.h>
#include <netinet/in.h>

#include <condition_variable>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "http/connect.h"
#include "http/socket_io.h"
#include "support/script_server.h"

namespace enqx {
namespace {

using test::ScriptServer;
using test::ServerConnection;

const SilentNetLog quiet;

in_addr Loopback() {
    in_addr address{};
    address.s_addr = htonl(INADDR_LOOPBACK);
    return address;
}

// A name lookup that answers the loopback address only when the test releases it. Its state is
// shared with the lookup, which the connection code may leave running after it returned.
class HeldLookup {
  public:
    NameResolver Resolver() const {
        return {[state = state_](const std::string& host) -> std::optional<in_addr> {
            std::unique_lock guard(state->lock);
            state->hosts.push_back(host);
            state->changed.notify_all();
            state->changed.wait(guard, [&] { return state->released; });
            state->finished = true;
            state->changed.notify_all();
            return Loopback();
        }};
    }
    void WaitUntilAsked() const {
        std::unique_lock guard(state_->lock);
        state_->changed.wait(guard, [&] { return !state_->hosts.empty(); });
    }
    bool Finished() const {
        std::lock_guard guard(state_->lock);
        return state_->finished;
    }
    void Release() const {
        std::lock_guard guard(state_->lock);
        state_->released = true;
        state_->changed.notify_all();
    }
    // Releases the lookup that was asked and waits until it has answered.
    void ReleaseAndWait() const {
        Release();
        std::unique_lock guard(state_->lock);
        state_->changed.wait(guard, [&] { return state_->finished; });
    }
    std::vector<std::string> Hosts() const {
        std::lock_guard guard(state_->lock);
        return state_->hosts;
    }

  private:
    struct State {
        std::mutex lock;
        std::condition_variable changed;
        std::vector<std::string> hosts;
        bool released = false;
        bool finished = false;
    };
    std::shared_ptr<State> state_ = std::make_shared<State>();
};

// The resolver's answer is the address connected to.
TEST(NameLookup, TheResolversAnswerIsConnectedTo) {
    ScriptServer server([](ServerConnection& c) { c.ReadUntilClosed(); });
    HeldLookup lookup;
    lookup.Release();
    const StopFlag stop{0};
    int socket = kNoSocket;
    ASSERT_EQ(ConnWithTime(socket, 8, 5, "mirror.test", server.port(), &stop, nullptr, quiet,
                           lookup.Resolver()),
              0);
    CloseSocket(socket);
    ASSERT_EQ(ConnWithRetry(socket, "mirror.test", server.port(), nullptr, lookup.Resolver()), 0);
    CloseSocket(socket);
    EXPECT_EQ(lookup.Hosts(), (std::vector<std::string>{"mirror.test", "mirror.test"}));
}

// A lookup that never answers holds a connection only until a flag is set: the calls return
// while the lookup is still blocked, and it is released only afterwards.
TEST(NameLookup, AFlagEndsALookupThatDoesNotAnswer) {
    for (const bool byPreemption : {false, true}) {
        SCOPED_TRACE(byPreemption ? "pre-emption" : "stop");
        HeldLookup lookup;
        StopFlag stop{0};
        StopFlag preempt{0};
        std::thread stopper([&] {
            lookup.WaitUntilAsked();
            (byPreemption ? preempt : stop).store(1);
        });
        int socket = kNoSocket;
        EXPECT_EQ(ConnWithTime(socket, 8, 5, "mirror.test", 80, &stop, &preempt, quiet,
                               lookup.Resolver()),
                  -1);
        EXPECT_EQ(socket, kNoSocket);
        EXPECT_FALSE(lookup.Finished());
        stopper.join();
        lookup.ReleaseAndWait();
    }

    HeldLookup lookup;
    StopFlag stop{0};
    std::thread stopper([&] {
        lookup.WaitUntilAsked();
        stop.store(1);
    });
    int socket = kNoSocket;
    EXPECT_EQ(ConnWithRetry(socket, "mirror.test", 80, &stop, lookup.Resolver()), -1);
    EXPECT_FALSE(lookup.Finished());
    stopper.join();
    lookup.ReleaseAndWait();
}

// Without flags, a lookup that never answers is given up after the lookup's own limit.
TEST(NameLookup, ResolveHostGivesUpOnALookupThatDoesNotAnswer) {
    HeldLookup lookup;
    EXPECT_FALSE(ResolveHost("mirror.test", nullptr, nullptr, lookup.Resolver()));
    EXPECT_FALSE(lookup.Finished());
    lookup.ReleaseAndWait();
}

}  // namespace
}  // namespace enqx
