// A file over several connections and mirrors at once (the libcurl task with segments allowed):
// against three scripted TLS mirrors on 127.0.0.1-3 with faults, and against nginx with a capped
// speed. Every case ends with the served file byte for byte; what each mirror was asked shows
// where the ranges went and that no byte was fetched twice but after a failure.
#include <signal.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <atomic>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <functional>
#include <memory>
#include <sstream>
#include <thread>

#include "curl_test_support.h"
#include "down/block_log.h"
#include "down/curl_segmented.h"
#include "down/engine.h"
#include "down/rate_limit.h"
#include "platform/present_ranges.h"
#include "support/run_tool.h"
#include "support/script_server.h"
#include "wire_expectations.h"

namespace enqx {
namespace {

namespace fs = std::filesystem;
using test::Content;
using test::FileReply;
using test::ProgressRecorder;
using test::ReadFile;
using test::ScriptServer;
using test::ServerConnection;

constexpr uint64_t kBlock = 64 * 1024;
constexpr const char* kPath = "/12/enqx.7z";

// Every byte range a mirror was asked for with a GET, [first, end), in arrival order.
std::vector<std::pair<uint64_t, uint64_t>> RangesAsked(const ScriptServer& server) {
    std::vector<std::pair<uint64_t, uint64_t>> ranges;
    for (const std::string& connection : server.Received()) {
        size_t at = 0;
        for (size_t end; (end = connection.find("\r\n\r\n", at)) != std::string::npos;
             at = end + 4) {
            const std::string request = connection.substr(at, end + 4 - at);
            if (test::RequestMethod(request) != "GET")
                continue;
            const auto range = test::RequestRange(request);
            if (range && range->last)
                ranges.emplace_back(range->first, *range->last + 1);
            else if (range)
                ranges.emplace_back(range->first, ~uint64_t{0});
        }
    }
    return ranges;
}

// A mirror that serves the file once with `fault` and then plainly, or (`thenDown`) closes every
// later connection at once, as a mirror that went away.
ScriptServer::Handler Faulty(const std::string& content, FileReply fault, bool thenDown,
                             std::shared_ptr<std::atomic<int>> gets) {
    return [content, fault, thenDown, gets](ServerConnection& c) {
        for (;;) {
            const std::string request = c.ReadRequest();
            if (request.empty())
                return;
            if (test::RequestTarget(request) != kPath) {
                c.Send(test::StatusReply(404));
                return;
            }
            const bool get = test::RequestMethod(request) == "GET";
            const int n = get ? gets->fetch_add(1) : -1;
            if (n > 0 && thenDown) {
                c.Close();
                return;
            }
            if (!test::ServeFile(c, request, n == 0 ? fault : FileReply(content)))
                return;
        }
    };
}

// Fetches with `engine` and stops the task (from another thread: a stop waits for the task) once
// more than `past` bytes are there.
void FetchAndStopPast(Engine& engine, const std::function<int32_t(WindowHandle)>& fetch,
                      int64_t past) {
    ProgressRecorder window;
    std::atomic<bool> reached{false}, ended{false};
    window.onProgress = [&](const DownJob& job) {
        if (job.current > past)
            reached = true;
    };
    std::thread stopper([&] {
        while (!ended.load() && !reached.load())
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
        if (reached.load())
            engine.Stop(7);
    });
    fetch(&window);
    ended = true;
    stopper.join();
}

class CurlSegments : public ::testing::Test {
  protected:
    // Three mirrors; mirror i (0 to 2) runs handlers[i], or plainly serves `content`.
    void Serve(const std::string& content, std::array<ScriptServer::Handler, 3> handlers = {}) {
        content_ = content;
        for (int i = 0; i < 3; ++i) {
            ScriptServer::Handler handler =
                handlers[i] ? handlers[i] : test::FileHandler({{kPath, FileReply(content)}});
            servers_[i] = std::make_unique<ScriptServer>(
                std::move(handler),
                ScriptServer::Options{true, "127.0.0." + std::to_string(i + 1)});
        }
    }
    std::string Url(int mirror) const { return servers_[mirror]->Url(kPath); }

    EngineHooks Hooks(int connections = 8) {
        EngineHooks hooks = test::Recording(log_, console_);
        hooks.lowSpeedTime = std::chrono::seconds(1);
        hooks.segments.maxConnections = connections;
        hooks.segments.minFileBytes = 1;
        hooks.segments.minRangeBytes = kBlock;
        hooks.segments.maxRequestBytes = 4 * kBlock;
        hooks.segments.mirrors = [this](const std::string&) {
            return std::vector<std::string>{Url(0), Url(1), Url(2)};
        };
        hooks.segments.blockStarts = [this](const std::string&) { return BlockStarts(); };
        hooks.segments.presentRanges = [this](const std::string&) { return present_; };
        return hooks;
    }
    std::vector<uint64_t> BlockStarts() const {
        std::vector<uint64_t> starts;
        for (uint64_t at = 0; at < content_.size(); at += kBlock)
            starts.push_back(at);
        return starts;
    }
    int32_t Fetch(Engine& engine, WindowHandle window = nullptr) {
        return engine.DownNN((Url(0) + "\r\n").c_str(), out_.path().c_str(), window, 7, 500);
    }
    std::string target() const { return out_ / "enqx.7z"; }
    std::string partial() const { return out_ / "enqx.7z.rj!"; }
    uint64_t BytesAsked() const {
        uint64_t total = 0;
        for (const auto& server : servers_) {
            for (const auto& [first, end] : RangesAsked(*server))
                total += std::min<uint64_t>(end, content_.size()) - first;
        }
        return total;
    }

    test::LogCapture log_;
    test::ConsoleCapture console_;
    test::TempDir out_;
    std::string content_;
    std::array<std::unique_ptr<ScriptServer>, 3> servers_;
    std::shared_ptr<PresentRanges> present_ = std::make_shared<PresentRanges>();
};

TEST_F(CurlSegments, SpreadsRangesOfWholeBlocksOverTheThreeMirrors) {
    Serve(Content(40 * kBlock + 1234, 1));
    Engine engine(Hooks());
    ProgressRecorder window;
    ASSERT_EQ(Fetch(engine, &window), 1);
    EXPECT_EQ(ReadFile(target()), content_);
    EXPECT_FALSE(fs::exists(partial()));
    EXPECT_FALSE(fs::exists(BlockLogPath(partial())));
    // Every mirror served; each range starts at a block; together they are the file, once.
    std::vector<std::pair<uint64_t, uint64_t>> all;
    uint64_t most = 0;
    int leading = -1;
    for (int m = 0; m < 3; ++m) {
        const auto ranges = RangesAsked(*servers_[m]);
        EXPECT_FALSE(ranges.empty()) << "mirror " << m + 1 << " was never asked";
        uint64_t served = 0;
        for (const auto& range : ranges) {
            EXPECT_EQ(range.first % kBlock, 0u) << range.first;
            served += range.second - range.first;
            all.push_back(range);
        }
        if (served > most) {
            most = served;
            leading = m;
        }
    }
    std::sort(all.begin(), all.end());
    uint64_t next = 0;
    for (const auto& [first, end] : all) {
        EXPECT_EQ(first, next) << "a gap or a byte asked twice";
        next = end;
    }
    EXPECT_EQ(next, content_.size());
    // The window is told the file as ever, naming the mirror that served most.
    const auto seen = window.seen();
    ASSERT_FALSE(seen.empty());
    EXPECT_EQ(seen.back().current, static_cast<int64_t>(content_.size()));
    EXPECT_EQ(seen.back().kind, kJobPackage);
    EXPECT_EQ(seen.back().url, Url(leading));
    // The record of present ranges that the unpacking reads holds the whole file.
    EXPECT_EQ(present_->Prefix(), content_.size());
}

struct FaultCase {
    const char* name;
    FileReply fault;  // mirror 2's first reply
    bool thenDown;    // and later its connections close at once
    // Beyond the file, how many bytes may be asked again (what a failed reply left unwritten).
    uint64_t extraAsked;
};

TEST_F(CurlSegments, AMirrorThatFailsMidRangeLosesItsRangesToTheOthers) {
    const std::string content = Content(30 * kBlock + 77, 2);
    auto partway = [&](std::optional<int64_t> FileReply::*field) {
        FileReply reply(content);
        reply.*field = 3 * kBlock + 5;
        return reply;
    };
    const FaultCase cases[] = {
        {"dies mid-range", partway(&FileReply::closeAfter), true, 8 * kBlock},
        {"stalls mid-range", partway(&FileReply::stallAfter), false, 8 * kBlock},
    };
    for (const FaultCase& c : cases) {
        SCOPED_TRACE(c.name);
        auto gets = std::make_shared<std::atomic<int>>(0);
        Serve(content, {nullptr, Faulty(content, c.fault, c.thenDown, gets), nullptr});
        Engine engine(Hooks());
        ASSERT_EQ(Fetch(engine), 1);
        EXPECT_EQ(ReadFile(target()), content);
        EXPECT_GE(gets->load(), 1);
        // What the failing mirror delivered before it failed is kept, not asked again.
        EXPECT_LE(BytesAsked(), content.size() + c.extraAsked);
        fs::remove(target());
        servers_ = {};
    }
}

TEST_F(CurlSegments, AMirrorThatIgnoresRangesLeavesTheFileToOneConnection) {
    const std::string content = Content(20 * kBlock, 3);
    FileReply whole(content);
    whole.ignoreRange = true;
    Serve(content, {nullptr, nullptr, test::FileHandler({{kPath, whole}})});
    Engine engine(Hooks());
    ASSERT_EQ(Fetch(engine), 1);
    EXPECT_EQ(ReadFile(target()), content);
    EXPECT_FALSE(fs::exists(BlockLogPath(partial())));
    // Mirror 3 answered one range with the whole file, and was never asked again.
    EXPECT_EQ(RangesAsked(*servers_[2]).size(), 1u);
}

TEST_F(CurlSegments, OneConnectionWhenTheSettingSaysSo) {
    Serve(Content(10 * kBlock, 4));
    Engine engine(Hooks(1));
    ASSERT_EQ(Fetch(engine), 1);
    EXPECT_EQ(ReadFile(target()), content_);
    EXPECT_TRUE(RangesAsked(*servers_[1]).empty());
    EXPECT_TRUE(RangesAsked(*servers_[2]).empty());
}

// Claimed ranges of the block log beside the partial file.
std::vector<std::pair<uint64_t, uint64_t>> Claimed(Engine& engine, const std::string& partial) {
    SegmentList segments;
    std::unique_ptr<BlockLog> log;
    std::vector<std::pair<uint64_t, uint64_t>> claimed;
    if (LoadBlockLog(engine, partial, segments, log)) {
        for (const auto& s : segments) {
            if (s->done.load() > 0)
                claimed.emplace_back(s->start, s->start + s->done.load());
        }
    }
    return claimed;
}

// A stop, and a kill of a process in the middle of the download: the next run fetches only what
// the block log does not claim, and the file ends whole.
TEST_F(CurlSegments, ResumesFromTheBlockLogAfterAStopOrAKill) {
    for (const bool kill : {false, true}) {
        SCOPED_TRACE(kill ? "kill" : "stop");
        Serve(Content(48 * kBlock + 99, 5));
        {
            // Slow enough (a shared cap) to be caught in the middle.
            EngineHooks hooks = Hooks();
            hooks.rateLimit = std::make_shared<RateLimit>(512 * 1024);
            if (kill) {
                // This program itself, running only the fetch below, as a process of its own.
                test::ToolProcess child(
                    "/proc/self/exe",
                    {"--gtest_also_run_disabled_tests",
                     "--gtest_filter=CurlSegmentsChild.DISABLED_FetchesUntilKilled"},
                    {"ENQX_TEST_MIRRORS=" + Url(0) + " " + Url(1) + " " + Url(2),
                     "ENQX_TEST_OUT=" + out_.path()});
                ASSERT_TRUE(child.started());
                // Killed once the block log claims something, as a player's kill might.
                for (int i = 0; i < 400; ++i) {
                    Engine reader;
                    if (!Claimed(reader, partial()).empty())
                        break;
                    std::this_thread::sleep_for(std::chrono::milliseconds(50));
                }
                child.Signal(SIGKILL);
                child.Wait();
            } else {
                Engine engine(hooks);
                FetchAndStopPast(
                    engine, [&](WindowHandle w) { return Fetch(engine, w); },
                    static_cast<int64_t>(content_.size() / 2));
            }
        }
        ASSERT_TRUE(fs::exists(BlockLogPath(partial())));
        Engine reader;
        const auto claimed = Claimed(reader, partial());
        ASSERT_FALSE(claimed.empty());
        std::array<size_t, 3> askedBefore{};
        for (int m = 0; m < 3; ++m)
            askedBefore[m] = RangesAsked(*servers_[m]).size();

        Engine engine(Hooks());
        ASSERT_EQ(Fetch(engine), 1);
        EXPECT_EQ(ReadFile(target()), content_);
        EXPECT_FALSE(fs::exists(BlockLogPath(partial())));
        for (int m = 0; m < 3; ++m) {
            const auto ranges = RangesAsked(*servers_[m]);
            for (size_t r = askedBefore[m]; r < ranges.size(); ++r) {
                for (const auto& [first, end] : claimed)
                    EXPECT_TRUE(ranges[r].second <= first || ranges[r].first >= end)
                        << "asked again: " << ranges[r].first << "-" << ranges[r].second;
            }
        }
        fs::remove(target());
        servers_ = {};
    }
}

// A partial file that one connection left (no block log) keeps its bytes; one whose block log
// cannot be believed keeps none.
TEST_F(CurlSegments, APartialFileWithoutALogIsTakenFromTheFront) {
    Serve(Content(12 * kBlock, 6));
    const std::string front(5 * kBlock + 3, 'x');  // not the served bytes: shows what was kept
    test::WriteFile(partial(), front);
    Engine engine(Hooks());
    ASSERT_EQ(Fetch(engine), 1);
    EXPECT_EQ(ReadFile(target()), front + content_.substr(front.size()));

    fs::remove(target());
    test::WriteFile(partial(), std::string(content_.size(), 'y'));
    test::WriteFile(BlockLogPath(partial()), "not a block log");
    ASSERT_EQ(Fetch(engine), 1);
    EXPECT_EQ(ReadFile(target()), content_);
}

// Going back to one connection keeps only what is there without a gap from the front.
TEST_F(CurlSegments, OneConnectionAfterSeveralKeepsTheGaplessFront) {
    Serve(Content(32 * kBlock, 7));
    EngineHooks hooks = Hooks();
    hooks.rateLimit = std::make_shared<RateLimit>(512 * 1024);
    {
        Engine engine(hooks);
        FetchAndStopPast(
            engine, [&](WindowHandle w) { return Fetch(engine, w); },
            static_cast<int64_t>(content_.size() / 3));
    }
    Engine reader;
    const auto claimed = Claimed(reader, partial());
    ASSERT_FALSE(claimed.empty());
    ASSERT_TRUE(KeepFrontOnly(reader, partial()));
    EXPECT_FALSE(fs::exists(BlockLogPath(partial())));
    const uint64_t kept = fs::file_size(partial());
    EXPECT_EQ(ReadFile(partial()), content_.substr(0, kept));
    uint64_t front = 0;
    for (const auto& [first, end] : claimed)
        front = first <= front ? std::max(front, end) : front;
    EXPECT_EQ(kept, front);
}

// The speed cap is the engine's whole: every connection to every mirror takes from it.
TEST(CurlSegmentsNginx, TheSpeedCapHoldsForAllConnectionsTogether) {
    test::TempDir root, out;
    const std::string content = Content(768 * 1024, 8);
    test::WriteFile(root / "enqx.7z", content);
    test::NginxFixture nginx(root.path());
    test::LogCapture log;
    test::ConsoleCapture console;
    EngineHooks hooks = test::Recording(log, console);
    hooks.segments.maxConnections = 8;
    hooks.segments.minFileBytes = 1;
    hooks.segments.minRangeBytes = kBlock;
    hooks.segments.mirrors = [&](const std::string&) {
        return std::vector<std::string>{nginx.BaseUrl(1) + "enqx.7z", nginx.BaseUrl(2) + "enqx.7z",
                                        nginx.BaseUrl(3) + "enqx.7z"};
    };
    constexpr uint64_t kRate = 256 * 1024;
    hooks.rateLimit = std::make_shared<RateLimit>(kRate);
    Engine engine(hooks);
    const auto start = std::chrono::steady_clock::now();
    ASSERT_EQ(engine.DownNN((nginx.BaseUrl(1) + "enqx.7z\r\n").c_str(), out.path().c_str(), nullptr,
                            3, 500),
              1);
    const auto took = std::chrono::steady_clock::now() - start;
    EXPECT_EQ(ReadFile(out / "enqx.7z"), content);
    // Several connections, yet no faster than the cap allows (a lower bound: never flaky on a
    // slow machine); a second's bucket may be spent at once.
    EXPECT_GE(took, std::chrono::milliseconds(1000 * (content.size() - kRate) / kRate - 100));
    const std::string access = nginx.AccessLog();
    size_t ranged = 0;
    for (size_t at = 0; (at = access.find(" 206 ", at)) != std::string::npos; ++at)
        ++ranged;
    EXPECT_GE(ranged, 3u) << access;
}

// Not a test of its own: the process the kill above starts and kills (the mirrors and the folder
// come from the environment).
TEST(CurlSegmentsChild, DISABLED_FetchesUntilKilled) {
    const char* mirrors = std::getenv("ENQX_TEST_MIRRORS");
    const char* out = std::getenv("ENQX_TEST_OUT");
    if (!mirrors || !out)
        GTEST_SKIP();
    std::vector<std::string> urls;
    std::istringstream words(mirrors);
    for (std::string url; words >> url;)
        urls.push_back(url);
    ASSERT_EQ(urls.size(), 3u);
    EngineHooks hooks;
    hooks.console = [](ConsoleStream, std::string_view) {};
    hooks.log = [](std::string_view) {};
    hooks.segments.maxConnections = 8;
    hooks.segments.minFileBytes = 1;
    hooks.segments.minRangeBytes = kBlock;
    hooks.segments.maxRequestBytes = 4 * kBlock;
    hooks.segments.mirrors = [urls](const std::string&) { return urls; };
    hooks.rateLimit = std::make_shared<RateLimit>(512 * 1024);
    Engine engine(hooks);
    engine.DownNN((urls[0] + "\r\n").c_str(), out, nullptr, 7, 500);
}

}  // namespace
}  // namespace enqx
