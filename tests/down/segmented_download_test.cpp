/*
 * Drives the segmented download entry point against local scripted mirrors. It checks the file
 * written, the Range headers each mirror saw, the progress messages and the block log kept beside
 * the file as the target plus ".dat". Each test starts mirrors on their own loopback addresses,
 * builds a CRLF-separated URL list, calls Run and compares the result with the generated Content.
 * The resume tests first write a partial file and a log with CreateBlockLog or EncodeBlockLog, so
 * the run starts from that log rather than from nothing. The stop test runs the download on a
 * second thread, stops it by task id and then reloads the log to compare it with the bytes on
 * disk.
 */
#include <gtest/gtest.h>

#include <atomic>
#include <filesystem>
#include <map>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "down/block_log.h"
#include "down/down_progress.h"
#include "down/engine.h"
#include "down/exports.h"
#include "support/message_recorder.h"
#include "support/script_server.h"
#include "support/temp_dir.h"
#include "wire_expectations.h"

namespace enqx {
namespace {

using test::FileReply;
using test::LogCapture;
using test::MessageRecorder;
using test::ReadFile;
using test::ScriptServer;
using test::TempDir;
using test::WriteFile;

// Builds a pattern that changes from byte to byte, so a segment written at the wrong offset no
// longer matches. Byte 0 is 0, byte 1 is 31 and byte 9 is 279 % 251 = 28. The i / 251 term shifts
// the sequence by one after every 251 bytes, so blocks do not repeat each other.
std::string Content(size_t size) {
    std::string content(size, '\0');
    for (size_t i = 0; i < size; ++i)
        content[i] = static_cast<char>((i * 31 + i / 251) % 251);
    return content;
}

FileReply Serve(const std::string& content) {
    FileReply reply;
    reply.content = content;
    return reply;
}

// A mirror on its own loopback address serving "/f/enqx.7z".
std::unique_ptr<ScriptServer> Mirror(int n, FileReply reply) {
    ScriptServer::Options options;
    // Each mirror gets its own host, so URLs and the host names in block records tell mirrors
    // apart; n becomes the last octet.
    options.address = "127.0.0." + std::to_string(n);
    return std::make_unique<ScriptServer>(test::FileHandler({{"/f/enqx.7z", std::move(reply)}}),
                                          options);
}

// The first bytes of the Range lines a mirror received, in order ("" for a request without).
std::vector<std::string> RangesAsked(const ScriptServer& server) {
    std::vector<std::string> ranges;
    // One received chunk may hold several requests, so each "GET " is found in turn and cut at the
    // blank line that ends its header.
    for (const std::string& bytes : server.Received()) {
        for (size_t at = bytes.find("GET "); at != std::string::npos;
             at = bytes.find("GET ", at + 1)) {
            const size_t end = bytes.find("\r\n\r\n", at);
            const std::string request = bytes.substr(at, end - at);
            const size_t range = request.find("Range: bytes=");
            ranges.push_back(
                range == std::string::npos
                    ? ""
                    : request.substr(range + 13, request.find("\r\n", range) - range - 13));
        }
    }
    return ranges;
}

class SegmentedDownload : public ::testing::Test {
  protected:
    // Members are built in declaration order: the captures exist before engine_ takes their sinks,
    // and dir_ exists before target_ is joined from it.
    LogCapture log_;
    test::ConsoleCapture console_;
    Engine engine_{test::Recording(log_, console_)};
    TempDir dir_;
    // The path where every run is expected to write the file, named after the last part of the
    // mirrors' URL.
    std::string target_ = dir_ / "enqx.7z";

    // Every URL ends in "\r\n"; the interface tests show that a list without that ending is
    // refused.
    static std::string List(const std::vector<const ScriptServer*>& mirrors) {
        std::string list;
        for (const ScriptServer* mirror : mirrors)
            list += mirror->Url("/f/enqx.7z") + "\r\n";
        return list;
    }

    int32_t Run(const std::string& list, WindowHandle window = nullptr, int32_t taskId = 5) {
        // The task id is what Stop matches on and what the final progress report carries.
        return engine_.DownN1(list.c_str(), dir_.path().c_str(), window, taskId, 50);
    }

    bool Logged(const std::string& text) const { return log_.Contains(text); }
};

TEST_F(SegmentedDownload, DividesTheFileAmongMirrorsAndReportsTheEnd) {
    const std::string content = Content(1000);
    auto a = Mirror(1, Serve(content));
    auto b = Mirror(2, Serve(content));
    auto c = Mirror(3, Serve(content));
    MessageRecorder window;
    std::vector<DownProgress> reports;
    // Only posted messages are collected; wParam is read as a pointer to a DownProgress and copied
    // while the callback runs.
    window.onMessage = [&](const test::RecordedMessage& m) {
        if (m.posted)
            reports.push_back(*reinterpret_cast<const DownProgress*>(m.wParam));
    };

    // 1000 bytes over three mirrors give 333-byte parts, and the last part, 666-999, takes the
    // extra byte.
    EXPECT_EQ(Run(List({a.get(), b.get(), c.get()}), &window, 77), 1);
    EXPECT_EQ(ReadFile(target_), content);
    // A finished download removes its block log.
    EXPECT_FALSE(std::filesystem::exists(target_ + ".dat"));
    // Each mirror is asked for the size, then for its own third.
    EXPECT_EQ(RangesAsked(*a), (std::vector<std::string>{"", "0-332"}));
    EXPECT_EQ(RangesAsked(*b), (std::vector<std::string>{"", "333-665"}));
    EXPECT_EQ(RangesAsked(*c), (std::vector<std::string>{"", "666-999"}));
    // Exactly one posted report reaches the window: the final one, with state 0, 100 percent, the
    // whole size and the task id given to Run.
    ASSERT_EQ(reports.size(), 1u);
    EXPECT_EQ(reports[0].state, 0);
    EXPECT_EQ(reports[0].percent, 100);
    EXPECT_EQ(reports[0].downloaded, 1000u);
    EXPECT_EQ(reports[0].total, 1000u);
    EXPECT_EQ(reports[0].taskId, 77);
    // The last message of any kind, posted or not, carries an lParam of 0.
    EXPECT_EQ(window.messages().back().lParam, 0);
}

TEST_F(SegmentedDownload, LeavesOutMirrorsWithoutTheSameSize) {
    const std::string content = Content(1000);
    FileReply missing;
    missing.status = 404;
    auto dead = Mirror(1, missing);
    auto good = Mirror(2, Serve(content));
    auto other = Mirror(3, Serve(Content(999)));

    // The 404 mirror gives no size and the 999-byte mirror gives a different one, so only the
    // middle mirror takes part and gets one segment covering all 1000 bytes.
    EXPECT_EQ(Run(List({dead.get(), good.get(), other.get()})), 1);
    EXPECT_EQ(ReadFile(target_), content);
    EXPECT_TRUE(Logged("size equal fail: " + other->Url("/f/enqx.7z")));
    EXPECT_EQ(RangesAsked(*good), (std::vector<std::string>{"", "0-999"}));
    // A mirror that is left out is asked only for its size, never for a range.
    EXPECT_EQ(RangesAsked(*other), (std::vector<std::string>{""}));
}

// A server that ignores Range answers 200 with the file from byte 0: good for the segment that
// starts at byte 0, never written anywhere else. The segment it cannot serve is moved to the
// mirror that finished, which fetches it from where it stood.
TEST_F(SegmentedDownload, NeverWritesARangeIgnoringReplyAtAnotherOffset) {
    const std::string content = Content(100000);
    FileReply ignoring = Serve(content);
    ignoring.ignoreRange = true;
    // Both list orders run in one test. The log is not cleared between passes, so the pass that
    // expects no "http range fail" line has to come first.
    for (bool ignoringFirst : {true, false}) {
        SCOPED_TRACE(ignoringFirst ? "ignoring mirror first" : "ignoring mirror second");
        // Removes the previous pass's file so the content check reflects this pass only.
        std::filesystem::remove(target_);
        auto good = Mirror(1, Serve(content));
        auto bad = Mirror(2, ignoring);
        const std::string list =
            ignoringFirst ? List({bad.get(), good.get()}) : List({good.get(), bad.get()});
        EXPECT_EQ(Run(list), 1);
        EXPECT_EQ(ReadFile(target_), content);
        // Listed first, the ignoring mirror gets the segment from byte 0, where a 200 reply is
        // usable; listed second, its reply is refused and logged.
        EXPECT_EQ(Logged("http range fail"), !ignoringFirst);
    }
}

TEST_F(SegmentedDownload, MovesAStalledSegmentToTheFinishedMirror) {
    const std::string content = Content(100000);
    FileReply stalling = Serve(content);
    // The slow mirror sends 10000 bytes of its half and then stops sending.
    stalling.stallAfter = 10000;
    auto fast = Mirror(1, Serve(content));
    auto slow = Mirror(2, stalling);

    // With two mirrors each half is 50000 bytes; the fast mirror finishes 0-49999 and then takes
    // over the stalled second half.
    EXPECT_EQ(Run(List({fast.get(), slow.get()})), 1);
    EXPECT_EQ(ReadFile(target_), content);
    // The log line the engine writes when it moves a segment.
    EXPECT_TRUE(Logged("re: 1"));
    // The second half continues after the 10000 bytes the stalled mirror delivered.
    EXPECT_EQ(RangesAsked(*fast), (std::vector<std::string>{"", "0-49999", "60000-109999"}));
}

TEST_F(SegmentedDownload, ResumesFromTheBlockLog) {
    const std::string content = Content(3000);
    auto a = Mirror(1, Serve(content));
    auto b = Mirror(2, Serve(content));
    // A previous run got 400 bytes of the first half and all of the second.
    std::string partial(3000, 'x');
    partial.replace(0, 400, content.substr(0, 400));
    partial.replace(1500, 1500, content.substr(1500));
    WriteFile(target_, partial);
    {
        SegmentList segments;
        // Two 1500-byte halves of the 3000-byte file: the first with 400 bytes done, the second
        // whole.
        for (auto [start, done] : {std::pair<uint64_t, uint64_t>{0, 400}, {1500, 1500}}) {
            auto s = std::make_unique<DownSegment>();
            s->protocol = kProtocolHttp;
            s->start = start;
            s->length = 1500;
            s->done = s->syncedDone = done;
            s->host = "127.0.0.2";  // both records name mirror b
            s->port = b->port();
            s->objectPath = "/f/enqx.7z";
            segments.push_back(std::move(s));
        }
        std::unique_ptr<BlockLog> log;
        ASSERT_TRUE(CreateBlockLog(engine_, target_, segments, log));
    }

    // Only mirror a is listed, yet both records name mirror b.
    EXPECT_EQ(Run(List({a.get()})), 1);
    EXPECT_EQ(ReadFile(target_), content);
    EXPECT_FALSE(std::filesystem::exists(target_ + ".dat"));
    // The unfinished segment resumes from byte 400 on the mirror its record names, and the
    // finished segment is not fetched again.
    EXPECT_EQ(RangesAsked(*b), (std::vector<std::string>{"400-1899"}));
    EXPECT_EQ(RangesAsked(*a), (std::vector<std::string>{""}));  // only its size
}

TEST_F(SegmentedDownload, ALogOfFinishedSegmentsNeedsNoTransfer) {
    const std::string content = Content(1000);
    auto a = Mirror(1, Serve(content));
    // The file on disk already holds the whole content, matching a single record with all 1000
    // bytes done.
    WriteFile(target_, content);
    SegmentList segments;
    auto s = std::make_unique<DownSegment>();
    s->protocol = kProtocolHttp;
    s->length = 1000;
    s->done = s->syncedDone = 1000;
    s->host = "127.0.0.1";
    s->port = a->port();
    s->objectPath = "/f/enqx.7z";
    segments.push_back(std::move(s));
    std::unique_ptr<BlockLog> log;
    ASSERT_TRUE(CreateBlockLog(engine_, target_, segments, log));
    // Releases the log object before Run, as the braces do in the resume test.
    log.reset();

    EXPECT_EQ(Run(List({a.get()})), 1);
    // A complete log leads to a "has down" line and no ranged request, only the size query.
    EXPECT_TRUE(Logged("has down\n"));
    EXPECT_EQ(RangesAsked(*a), (std::vector<std::string>{""}));
    // The log is removed even though nothing was transferred.
    EXPECT_FALSE(std::filesystem::exists(target_ + ".dat"));
}

// A damaged log, or one that does not describe this file, is replaced and the file fetched anew.
TEST_F(SegmentedDownload, ReplacesALogItCannotTrust) {
    const std::string content = Content(1000);
    auto a = Mirror(1, Serve(content));
    SegmentList other;  // a log of a 5000-byte file claiming its first 4000 bytes
    auto s = std::make_unique<DownSegment>();
    s->protocol = kProtocolHttp;
    s->length = 5000;
    s->done = s->syncedDone = 4000;
    s->host = "127.0.0.1";
    s->port = a->port();
    s->objectPath = "/f/enqx.7z";
    other.push_back(std::move(s));
    // EncodeBlockLog turns the record into log bytes, so this first log is well formed and fails
    // only on its contents: a 5000-byte file against a served size of 1000.
    std::vector<BlockRecord> records{RecordOfSegment(*other[0])};
    const std::string foreign = EncodeBlockLog(records);
    // The second pass uses a short hand-written byte string as the damaged log.
    for (const std::string& log : {foreign, std::string("\x05\0\0\0\xff\xff\xff\xff\x01", 9)}) {
        // Each pass starts from a 5000-byte file of 'x' beside the log under test.
        WriteFile(target_, std::string(5000, 'x'));
        WriteFile(target_ + ".dat", log);
        EXPECT_EQ(Run(List({a.get()})), 1);
        // Only the first 1000 bytes are compared, so the check holds whether or not bytes past the
        // served size remain.
        EXPECT_EQ(ReadFile(target_).substr(0, 1000), content);
        EXPECT_FALSE(std::filesystem::exists(target_ + ".dat"));
    }
}

TEST_F(SegmentedDownload, StopKeepsALogThatMatchesTheBytesWritten) {
    const std::string content = Content(100000);
    FileReply stalling = Serve(content);
    // Each mirror sends 30000 bytes of its 50000-byte half and then stalls, so the run cannot
    // finish on its own.
    stalling.stallAfter = 30000;
    auto a = Mirror(1, stalling);
    auto b = Mirror(2, stalling);
    std::atomic<int32_t> result{-1};
    // Run blocks until the download ends, so it runs on its own thread while this thread stops it
    // by task id 9.
    std::thread run([&] { result = Run(List({a.get(), b.get()}), nullptr, 9); });
    // Wait until both segments have received their 30000 bytes.
    while (a->ConnectionCount() < 2 || b->ConnectionCount() < 2)
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    // Gives the received bytes extra time to reach the file and the log before the stop.
    std::this_thread::sleep_for(std::chrono::milliseconds(300));
    EXPECT_EQ(engine_.Stop(9), 1);
    run.join();
    // The stopped run returns 0, while Stop itself returns 1 because it found the task.
    EXPECT_EQ(result, 0);

    SegmentList segments;
    std::unique_ptr<BlockLog> log;
    // Reloads the log the stopped run left behind.
    ASSERT_TRUE(LoadBlockLog(engine_, target_, segments, log));
    ASSERT_EQ(segments.size(), 2u);
    const std::string written = ReadFile(target_);
    for (const auto& segment : segments) {
        // Each record counts the 30000 bytes its mirror sent, and the file holds exactly those
        // bytes from the segment's start.
        EXPECT_EQ(segment->done.load(), 30000u);
        EXPECT_EQ(written.substr(segment->start, segment->done),
                  content.substr(segment->start, segment->done));
    }
}

}  // namespace
}  // namespace enqx
