/*
 * Checks the progress timer and the slow-segment picker of segmented downloads against a tick
 * source the test sets by hand. The fixture builds an engine whose ticks come from fakeNow, a
 * segmented task with id 42 and a recording window. Each Tick sets the time and the downloaded
 * count, then calls OnProgressTimer, which may send a DownProgress to the window. PickSlowSegment
 * is tested on hand-built segment lists with the same fake clock.
 */
#include <gtest/gtest.h>

#include <atomic>
#include <set>

#include "down/down_base.h"
#include "down/engine.h"
#include "down/task_meter.h"
#include "support/message_recorder.h"
#include "wire_expectations.h"

namespace enqx {
namespace {

using test::LogCapture;
using test::MessageRecorder;

// Atomic because the engine reads it through FakeTicks while the test writes it.
std::atomic<uint32_t> fakeNow{0};
uint32_t FakeTicks() {
    return fakeNow.load();
}

class SegmentedMeter : public ::testing::Test {
  protected:
    LogCapture log_;
    test::ConsoleCapture console_;
    Engine engine_{test::Recording(log_, console_, FakeTicks)};
    CDownBase task_{engine_, kTaskSegmented, 42};
    MessageRecorder window_;
    std::vector<DownProgress> sent_;
    TaskMeter meter_;

    // Every report must be a sent, not posted, WM_DOWN_PROGRESS with lParam 999, and its
    // DownProgress is copied during the callback.
    void SetUp() override {
        window_.onMessage = [this](const test::RecordedMessage& m) {
            EXPECT_EQ(m.message, WM_DOWN_PROGRESS);
            EXPECT_EQ(m.lParam, 999);
            EXPECT_FALSE(m.posted);
            sent_.push_back(*reinterpret_cast<const DownProgress*>(m.wParam));
        };
        meter_.window = &window_;
        // Counters change only under countersLock, here set to one running segment and a total of
        // 1000000 bytes.
        std::lock_guard guard(task_.countersLock);
        task_.counters.running = 1;
        task_.counters.total = 1000000;
    }

    void Tick(uint32_t now, int64_t downloaded) {
        fakeNow = now;
        {
            std::lock_guard guard(task_.countersLock);
            task_.counters.downloaded = downloaded;
        }
        OnProgressTimer(meter_, task_);
    }
};

TEST_F(SegmentedMeter, SamplesOncePerSecondAndSendsOnlyWhenSomethingMoved) {
    // 100000 bytes in 2000 ms give 50 bytes/ms and 10 percent.
    Tick(2000, 100000);  // first sample, measured from tick 0
    ASSERT_EQ(sent_.size(), 1u);
    EXPECT_DOUBLE_EQ(sent_[0].speed, 50.0);
    EXPECT_EQ(sent_[0].percent, 10);
    EXPECT_EQ(sent_[0].state, 1);
    EXPECT_EQ(sent_[0].taskId, 42);
    // 900000 bytes left at 50 bytes/ms: 18 s.
    EXPECT_EQ(sent_[0].hours * 3600 + sent_[0].minutes * 60 + sent_[0].seconds, 18);

    Tick(2500, 100000);  // no sample, no movement: nothing sent
    EXPECT_EQ(sent_.size(), 1u);
    Tick(3000, 150000);  // exactly 1000 ms: no sample, but the count moved
    ASSERT_EQ(sent_.size(), 2u);
    EXPECT_DOUBLE_EQ(sent_[1].speed, 50.0);
    EXPECT_EQ(sent_[1].percent, 15);

    Tick(3001, 150000);  // a sample: sent although the count stayed
    ASSERT_EQ(sent_.size(), 3u);
    // 1001 ms have passed since the sample at 2000, with 50000 new bytes in that time.
    EXPECT_NEAR(sent_[2].speed, 50000.0 / 1001, 1e-9);
    Tick(4100, 150000);  // a sample with no new bytes: speed 0 and a remaining time of 0:0:0
    ASSERT_EQ(sent_.size(), 4u);
    EXPECT_DOUBLE_EQ(sent_[3].speed, 0.0);
    EXPECT_EQ(sent_[3].hours + sent_[3].minutes + sent_[3].seconds, 0);
}

TEST_F(SegmentedMeter, RemainingTimeSplitsIntoHoursMinutesSeconds) {
    {
        std::lock_guard guard(task_.countersLock);
        task_.counters.total = 1001 + 3723000;  // 3723 s left at 1 byte/ms
    }
    // 1001 bytes in 1001 ms is 1 byte/ms, so 3723000 bytes take 3723 s, which is 1 h 2 min 3 s.
    Tick(1001, 1001);
    ASSERT_EQ(sent_.size(), 1u);
    EXPECT_EQ(sent_[0].hours, 1);
    EXPECT_EQ(sent_[0].minutes, 2);
    EXPECT_EQ(sent_[0].seconds, 3);
}

struct SlowCase {
    const char* name;
    uint64_t length;
    uint64_t done;
    double speed;
    bool candidate;
};

// The finished segment 0 averaged 100 bytes/ms (threshold 60); each case is segment 1.
TEST_F(SegmentedMeter, PicksOnlySlowSegmentsWithEnoughLeft) {
    // A candidate must be strictly below the threshold and have more than 20480 bytes left, so a
    // speed of exactly 60 and exactly 20480 bytes left are both refused.
    const SlowCase cases[] = {
        {"slow with plenty left", 100000, 0, 10.0, true},
        {"exactly at the threshold", 100000, 0, 60.0, false},
        {"fast", 100000, 0, 80.0, false},
        {"20480 bytes left", 100000, 100000 - 20480, 1.0, false},
        {"20481 bytes left", 100000, 100000 - 20481, 1.0, true},
    };
    for (const SlowCase& c : cases) {
        SegmentList segments;
        segments.push_back(std::make_unique<DownSegment>());
        segments.push_back(std::make_unique<DownSegment>());
        DownSegment& finished = *segments[0];
        // 200000 - 100000 bytes over 6000 - 5000 ms give the 100 bytes/ms average that is checked
        // below.
        finished.length = finished.done = 200000;
        finished.doneAtStart = 100000;
        finished.startTick = 5000;
        segments[1]->length = c.length;
        segments[1]->done = c.done;
        segments[1]->speed = c.speed;
        fakeNow = 6000;
        // The picker returns the chosen index or -1, and stores the finished segment's average in
        // that segment's speed.
        EXPECT_EQ(PickSlowSegment(engine_, 0, segments, 2), c.candidate ? 1 : -1) << c.name;
        EXPECT_DOUBLE_EQ(finished.speed, 100.0) << c.name;
    }
}

TEST_F(SegmentedMeter, PicksAmongSeveralAtRandomAndNeverWithOneSegment) {
    SegmentList segments;
    for (int i = 0; i < 4; ++i) {
        segments.push_back(std::make_unique<DownSegment>());
        // Segment 0 finishes 1000000 bytes in 1000 ms, while segments 1 and 3 keep the speed a new
        // DownSegment starts with.
        segments[i]->length = 1000000;
    }
    segments[0]->done = segments[0]->length;
    segments[0]->startTick = 0;
    segments[2]->speed = 1e9;  // fast: never chosen
    fakeNow = 1000;
    std::set<int> chosen;
    // 200 rounds make it all but certain that a random choice between the two slow segments
    // returns each of them.
    for (int round = 0; round < 200; ++round)
        chosen.insert(PickSlowSegment(engine_, 0, segments, 4));
    EXPECT_EQ(chosen, (std::set<int>{1, 3}));

    const size_t before = log_.lines().size();
    // With a count of 1 the picker returns -1 and writes no log line.
    EXPECT_EQ(PickSlowSegment(engine_, 0, segments, 1), -1);
    EXPECT_EQ(log_.lines().size(), before);
}

}  // namespace
}  // namespace enqx
