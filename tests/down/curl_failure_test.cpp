// Runs of the libcurl downloader that must end with 0: each case runs as its own task, all at
// once, since a failing file costs six restarts of a second each.
#include <gtest/gtest.h>

#include <filesystem>
#include <functional>
#include <thread>

#include "curl_test_support.h"
#include "down/exports.h"

namespace enqx {
namespace {

using test::Content;
using test::ReadFile;
using test::TempDir;
using test::WriteFile;

// One engine is shared by every failure case, so all tasks run on the same engine at the same
// time.
class CurlFailure : public test::MirrorTest {};

// prepare may set up the case's own folder and returns the URL list; check inspects that folder
// after all runs end.
struct FailureCase {
    const char* name;
    std::function<std::string(CurlFailure&, const TempDir& out)> prepare;  // gives the URL list
    std::function<void(const TempDir& out)> check;                         // after the run
};

TEST_F(CurlFailure, EveryFailureEndsWithZeroAndKeepsNoFalseFile) {
    const std::string body = Content(50000, 21);
    const std::string url = Publish("f.bin", body);
    const FailureCase cases[] = {
        {"file missing on the mirror",
         [](CurlFailure& t, const TempDir&) { return t.Url("missing.bin") + "\r\n"; },
         [](const TempDir& out) { EXPECT_FALSE(std::filesystem::exists(out / "missing.bin")); }},
        {"one of two files missing",
         [&](CurlFailure& t, const TempDir&) {
             return url + "\r\n" + t.Url("missing.bin") + "\r\n";
         },
         [&](const TempDir& out) {
             // The complete file still gets its name; only the missing one fails the run.
             EXPECT_EQ(ReadFile(out / "f.bin"), body);
             EXPECT_FALSE(std::filesystem::exists(out / "missing.bin"));
         }},
        {"partial file cannot be made",
         [&](CurlFailure&, const TempDir& out) {
             // A folder where the partial file goes keeps the partial file from being created, so
             // f.bin is never made.
             std::filesystem::create_directory(out / "f.bin.rj!");
             return url + "\r\n";
         },
         [](const TempDir& out) { EXPECT_FALSE(std::filesystem::exists(out / "f.bin")); }},
        {"final name is taken by a folder",
         [&](CurlFailure&, const TempDir& out) {
             // A non-empty folder at the final name blocks the rename. The check expects the full
             // body to remain in f.bin.rj!.
             std::filesystem::create_directories(out / "f.bin/inside");
             return url + "\r\n";
         },
         [&](const TempDir& out) {
             EXPECT_TRUE(std::filesystem::is_directory(out / "f.bin"));
             EXPECT_EQ(ReadFile(out / "f.bin.rj!"), body);
         }},
        {"mirror not listening",
         [&](CurlFailure&, const TempDir&) {
             // FindFreePort gives a port with nothing listening, so the connection itself fails.
             return "https://127.0.0.1:" + std::to_string(test::FindFreePort()) + "/f.bin\r\n";
         },
         [](const TempDir& out) { EXPECT_FALSE(std::filesystem::exists(out / "f.bin")); }},
    };
    std::vector<std::unique_ptr<TempDir>> outs;
    std::vector<std::thread> runs;
    // The results start at 99, so a run that never stored its result cannot pass as 0.
    std::vector<int32_t> results(std::size(cases), 99);
    std::vector<std::string> lists;
    // Every folder and list is prepared before any thread starts, so prepare never runs alongside
    // a download.
    for (size_t i = 0; i < std::size(cases); ++i) {
        outs.push_back(std::make_unique<TempDir>());
        lists.push_back(cases[i].prepare(*this, *outs[i]));
    }
    for (size_t i = 0; i < std::size(cases); ++i) {
        // Each thread runs its own task with the distinct id 100 + i in its own folder. i is
        // captured by value; the vectors are already filled, so the references stay valid.
        runs.emplace_back([&, i] {
            results[i] = engine_.DownNN(lists[i].c_str(), outs[i]->path().c_str(), nullptr,
                                        static_cast<int32_t>(100 + i), 500);
        });
    }
    for (auto& run : runs)
        run.join();
    for (size_t i = 0; i < std::size(cases); ++i) {
        SCOPED_TRACE(cases[i].name);
        EXPECT_EQ(results[i], 0);
        cases[i].check(*outs[i]);
    }
    // The console messages are checked across all cases at once because every run writes to the
    // same console capture.
    EXPECT_TRUE(test::ConsoleHas(console_, "CreateFile error: "));
    EXPECT_TRUE(test::ConsoleHas(console_, ", get remote file length error\n"));
}

}  // namespace
}  // namespace enqx
