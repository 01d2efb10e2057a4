// The receiver's limits on their own: rates per key, replays recognised by identity, the
// per-token count kept per peer, and the refusal log's bound.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "rate_limit.h"
#include "recent_reports.h"
#include "refusal_log.h"
#include "token_rate_limit.h"

namespace enqx {
namespace {

// What a key may send at each moment: bursts, refill and the independence of keys.
TEST(StatsLimits, KeyedRateLimitSpendsBurstThenRefills) {
    struct Step {
        const char* key;
        int64_t atMs;
        int tries;
        int allowed;
    };
    const std::vector<Step> steps = {
        {"A", 0, 12, 10},      // a burst of 10
        {"B", 0, 10, 10},      // another key is not touched by A's
        {"A", 500, 10, 5},     // 10 a second: 5 back after 500 ms
        {"A", 500, 1, 0},      // spent
        {"A", 10500, 20, 10},  // refilled up to the burst, never beyond
    };
    KeyedRateLimit limit(10, 10);
    for (const Step& step : steps) {
        int allowed = 0;
        for (int i = 0; i < step.tries; ++i)
            allowed += limit.Allow(step.key, step.atMs);
        EXPECT_EQ(allowed, step.allowed) << step.key << " at " << step.atMs << " ms";
    }
    // Keys that have filled up again are forgotten.
    EXPECT_TRUE(limit.Allow("C", 100000));
    EXPECT_EQ(limit.keys(), 1u);
}

TEST(StatsLimits, TokenLimitCountsEachPeerOnItsOwn) {
    TokenRateLimit limit(3, 300);
    const uint32_t now = 1765000000, peerA = 0x7F000001, peerB = 0x7F000002;
    for (int i = 0; i < 3; ++i)
        EXPECT_TRUE(limit.Allow(peerA, now, now));
    EXPECT_FALSE(limit.Allow(peerA, now, now));
    EXPECT_TRUE(limit.Allow(peerB, now, now));      // the same token from elsewhere
    EXPECT_TRUE(limit.Allow(peerA, now + 1, now));  // the next second's token
    // Counts of tokens that left the window are dropped.
    EXPECT_TRUE(limit.Allow(peerA, now + 400, now + 400));
    EXPECT_EQ(limit.tokens(), 1u);
}

const std::string kIdentityA(64, 'a');
const std::string kIdentityC = "0123456789abcdef" + std::string(48, '0');

TEST(StatsLimits, RecentReportsKnowQueuedStoredAndForgotten) {
    RecentReports recent(3, 10);
    EXPECT_EQ(recent.Find(kIdentityA), RecentReports::Seen::kNew);
    recent.Queue(kIdentityA, 100);
    EXPECT_EQ(recent.Find(kIdentityA), RecentReports::Seen::kQueued);
    EXPECT_EQ(recent.Find(kIdentityC), RecentReports::Seen::kNew);
    recent.Stored(kIdentityA);
    EXPECT_EQ(recent.Find(kIdentityA), RecentReports::Seen::kStored);
    recent.Queue(kIdentityC, 100);
    recent.Forget(kIdentityC);  // its transaction failed
    EXPECT_EQ(recent.Find(kIdentityC), RecentReports::Seen::kNew);
    // Identities are kept for their time only, and never more than the capacity.
    recent.Queue(kIdentityC, 111);
    EXPECT_EQ(recent.Find(kIdentityA), RecentReports::Seen::kNew);
    RecentReports small(2, 1000);
    for (const char* identity : {"1", "2", "3"})
        small.Queue(std::string(identity) + std::string(63, '0'), 0);
    EXPECT_EQ(small.size(), 2u);
    EXPECT_EQ(small.Find("1" + std::string(63, '0')), RecentReports::Seen::kNew);
}

TEST(StatsLimits, RefusalLogWritesTheFirstLinesThenOneSummaryPerPeriod) {
    std::vector<std::string> lines;
    RefusalLog log(3, 10000, [&](std::string_view line) { lines.emplace_back(line); });
    for (int i = 0; i < 2; ++i)
        log.Refused("bad signature", "line " + std::to_string(i), 1000);
    log.Tick(11000);  // every refusal of the period was written: no summary
    EXPECT_EQ(lines, (std::vector<std::string>{"line 0", "line 1"}));

    lines.clear();
    for (int i = 0; i < 1000; ++i)
        log.Refused(i % 4 ? "bad signature" : "malformed event", "line " + std::to_string(i),
                    20000 + i);
    EXPECT_EQ(log.nextTickMs(), 30000);
    log.Tick(29999);
    EXPECT_EQ(lines.size(), 3u);
    log.Tick(30000);
    ASSERT_EQ(lines.size(), 4u);
    EXPECT_EQ(lines[3],
              "1000 refusals (bad signature: 750, malformed event: 250) in the last 10 s");
    // A new period begins with the next refusal, lines first again.
    log.Refused("no token", "again", 40000);
    EXPECT_EQ(lines.back(), "again");
    log.Tick(40001, true);
    EXPECT_EQ(lines.size(), 5u);
}

}  // namespace
}  // namespace enqx
