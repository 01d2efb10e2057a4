// The plan of a file fetched over several connections: how it is divided and split, what a
// connection may write, what its block log claims, and how many connections it wants.
#include "down/range_plan.h"

#include <gtest/gtest.h>

#include <filesystem>

#include "down/connection_count.h"
#include "down/engine.h"
#include "support/temp_dir.h"

namespace enqx {
namespace {

constexpr uint64_t kMiB = 1 << 20;

class RangePlanTest : public ::testing::Test {
  protected:
    RangePlanTest() {
        location_.host = "127.0.0.1:1";
        location_.objectPath = "/1/enqx.7z";
        location_.port = 443;
    }
    std::unique_ptr<RangePlan> Plan(uint64_t size, std::vector<uint64_t> starts) {
        return std::make_unique<RangePlan>(engine_, partial_, size, std::move(starts), kMiB,
                                           location_);
    }

    Engine engine_;
    test::TempDir dir_;
    std::string partial_ = dir_ / "enqx.7z.rj!";
    DownSegment location_;
};

TEST_F(RangePlanTest, DividesAtBlockStartsAndSplitsTheLargestRemainderBeyondItsRequest) {
    // Blocks of 3 MiB but for an odd one; 40 MiB in all.
    std::vector<uint64_t> starts;
    for (uint64_t at = 0; at < 40 * kMiB; at += 3 * kMiB)
        starts.push_back(at);
    auto plan = Plan(40 * kMiB, starts);
    ASSERT_TRUE(plan->Divide(3, 0));
    ASSERT_EQ(plan->segmentCount(), 3u);
    std::vector<RangeClaim> claims;
    for (int i = 0; i < 3; ++i) {
        const auto claim = plan->Take();
        ASSERT_TRUE(claim);
        EXPECT_EQ(claim->from % (3 * kMiB), 0u) << "a range starts inside a block";
        claims.push_back(*claim);
    }
    // The first connection asks for 2 MiB at a time; a fourth connection splits the largest
    // remainder, never into the request in flight, at a block start.
    const RangeClaim& first = claims[0];
    ASSERT_EQ(plan->NextRequest(first.segment, first.from, 2 * kMiB), first.from + 2 * kMiB);
    const auto split = plan->Take();
    ASSERT_TRUE(split);
    EXPECT_EQ(split->from % (3 * kMiB), 0u);
    EXPECT_GE(split->from, first.from + 2 * kMiB);
    EXPECT_EQ(plan->segmentCount(), 4u);
    // Bytes past the cut no longer belong to the first connection.
    const uint64_t owned = split->from - first.from;
    EXPECT_EQ(plan->Accept(first.segment, first.from, owned + 100), owned);
    EXPECT_EQ(plan->Accept(first.segment, first.from + owned, 100), 0u);
    plan->Written(first.segment, owned);
    EXPECT_EQ(plan->written(), owned);
    // A remainder too small to split is left to its connection.
    auto small = Plan(kMiB + kMiB / 2, {});
    ASSERT_TRUE(small->Divide(1, 0));
    ASSERT_TRUE(small->Take());
    EXPECT_FALSE(small->HasWork());
    EXPECT_FALSE(small->Take());
}

TEST_F(RangePlanTest, TheBlockLogClaimsOnlySyncedBytesAndAResumeTakesThem) {
    {
        auto plan = Plan(8 * kMiB, {});
        ASSERT_TRUE(plan->Divide(2, kMiB));  // the first MiB kept from one connection
        const auto claim = plan->Take();
        ASSERT_TRUE(claim);
        ASSERT_EQ(plan->Accept(claim->segment, claim->from, 3000), 3000u);
        plan->Written(claim->segment, 3000);
        const auto synced = plan->WrittenNow();
        ASSERT_EQ(plan->Accept(claim->segment, claim->from + 3000, 5000), 5000u);
        plan->Written(claim->segment, 5000);  // written, never synced
        ASSERT_TRUE(plan->Synced(synced));
    }
    auto resumed = Plan(8 * kMiB, {});
    ASSERT_TRUE(resumed->Resume(8 * kMiB));
    EXPECT_EQ(resumed->written(), kMiB + 3000);
    // A log claiming bytes the file does not hold is not believed.
    auto shorter = Plan(8 * kMiB, {});
    EXPECT_FALSE(shorter->Resume(kMiB));
    // Nor one of another file's size.
    auto other = Plan(9 * kMiB, {});
    EXPECT_FALSE(other->Resume(9 * kMiB));
}

TEST(ConnectionCount, DoublesWhileTheSpeedGrowsAndGivesBackWhatDidNotHelp) {
    ConnectionCount count(3, 8);
    EXPECT_EQ(count.wanted(), 3);
    EXPECT_EQ(count.Sample(300), 6);  // tries twice as many
    EXPECT_EQ(count.Sample(600), 8);  // they paid: kept, and more up to the cap
    EXPECT_EQ(count.Sample(800), 8);  // paid again; never above the cap
    EXPECT_EQ(count.Sample(800), 8);

    ConnectionCount line(2, 16);      // a line that two connections already fill
    EXPECT_EQ(line.Sample(1000), 4);  // tries four
    EXPECT_EQ(line.Sample(1050), 2);  // it did not pay: given back, and held a while
    for (int i = 0; i < 5; ++i)
        EXPECT_EQ(line.Sample(1000), 2);
    EXPECT_EQ(line.Sample(1000), 4);  // then tried again
    EXPECT_EQ(line.Sample(2000), 8);  // the line grew: it goes on

    ConnectionCount one(3, 1);
    EXPECT_EQ(one.wanted(), 1);
    EXPECT_EQ(one.Sample(100), 1);
    ConnectionCount idle(3, 8);
    EXPECT_EQ(idle.Sample(0), 3);  // nothing moves: nothing to judge
}

}  // namespace
}  // namespace enqx
