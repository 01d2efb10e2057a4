// The libcurl downloader against nginx: whole files, files already present, resume, progress
// messages, stop and a later resume, and names that must never become paths.
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <filesystem>
#include <thread>

#include "curl_test_support.h"
#include "down/curl_job.h"
#include "down/exports.h"
#include "wire_expectations.h"

namespace enqx {
namespace {

using test::Content;
using test::LogCapture;
using test::ProgressRecorder;
using test::ReadFile;
using test::WriteFile;

// The fixture uses test::MirrorTest's engine_, console_, log_, out() folder and Publish/Url. Each
// test builds a CRLF-separated URL list and runs one DownNN task on it.
class CurlDownload : public test::MirrorTest {
  protected:
    // A return of 1 means every line was fetched, 0 a failure and kTaskStopped a stop. The task id
    // defaults to 7.
    int32_t Fetch(const std::string& urlList, WindowHandle window = nullptr, int32_t id = 7) {
        return engine_.DownNN(urlList.c_str(), out().path().c_str(), window, id, 500);
    }
};

// The last path segment of each URL names the file in the output folder, whatever folders precede
// it, so "12/enqx.7z" becomes enqx.7z. The ".rj!" partial file is renamed on success, so none is
// left behind.
TEST_F(CurlDownload, FetchesOneFilePerLineUnderItsOwnName) {
    const std::string package = Content(3 * 1024 * 1024 + 17, 1);
    const std::string list = Content(300, 2);
    const std::string urls = Publish("12/enqx.7z", package) + "\r\n" +
                             Publish("1.0/checkdownloadlist.dat", list) + "\r\n";
    ASSERT_EQ(Fetch(urls), 1);
    EXPECT_EQ(ReadFile(out() / "enqx.7z"), package);
    EXPECT_EQ(ReadFile(out() / "checkdownloadlist.dat"), list);
    EXPECT_FALSE(std::filesystem::exists(out() / "enqx.7z.rj!"));
    EXPECT_FALSE(std::filesystem::exists(out() / "checkdownloadlist.dat.rj!"));
}

// The second URL has no trailing CRLF and must still be fetched; only b.bin is checked because
// a.bin's handling matches the first test.
TEST_F(CurlDownload, LastLineWithoutLineEndIsFetchedToo) {
    const std::string a = Content(1000, 3), b = Content(2000, 4);
    ASSERT_EQ(Fetch(Publish("a.bin", a) + "\r\n" + Publish("b.bin", b)), 1);
    EXPECT_EQ(ReadFile(out() / "b.bin"), b);
}

TEST_F(CurlDownload, FinalFileOfTheAnnouncedSizeIsKeptAndOtherSizesAreFetchedAgain) {
    const std::string served = Content(5000, 5);
    const std::string sameSize = Content(5000, 6);  // kept as it is: only its size is compared
    WriteFile(out() / "same.bin", sameSize);
    WriteFile(out() / "other.bin", Content(10, 7));
    ASSERT_EQ(Fetch(Publish("same.bin", served) + "\r\n" + Publish("other.bin", served) + "\r\n"),
              1);
    EXPECT_EQ(ReadFile(out() / "same.bin"), sameSize);
    EXPECT_EQ(ReadFile(out() / "other.bin"), served);
}

// The request starts at the partial file's length of 1000 and appends from there. The result is
// 1000 'x' bytes followed by served bytes 1000 to 199999, so the server's first 1000 bytes never
// appear.
TEST_F(CurlDownload, ResumesFromTheEndOfThePartialFile) {
    const std::string served = Content(200000, 8);
    // The partial file's bytes differ from the server's, so the result shows what was asked for.
    const std::string partial(1000, 'x');
    WriteFile(out() / "f.bin.rj!", partial);
    ASSERT_EQ(Fetch(Publish("f.bin", served) + "\r\n"), 1);
    EXPECT_EQ(ReadFile(out() / "f.bin"), partial + served.substr(1000));
}

// A 6000-byte partial file against an announced 4000 cannot be resumed, so it is dropped and all
// 4000 bytes are fetched again.
TEST_F(CurlDownload, PartialFileLongerThanTheFileStartsOver) {
    const std::string served = Content(4000, 9);
    WriteFile(out() / "f.bin.rj!", Content(6000, 10));
    ASSERT_EQ(Fetch(Publish("f.bin", served) + "\r\n"), 1);
    EXPECT_EQ(ReadFile(out() / "f.bin"), served);
}

// A file named enqx.7z is reported as kJobPackage. Every report carries lParam 999 and the URL as
// listed, with an amount that never falls, never passes the file's size and ends exactly at it.
// others() counts any other messages, which must be none.
TEST_F(CurlDownload, ProgressGoesToTheWindowAsTheJobRecordWithinTheAnnouncedSize) {
    const std::string package = Content(8 * 1024 * 1024, 11);
    const std::string url = Publish("12/enqx.7z", package);
    ProgressRecorder window;
    ASSERT_EQ(Fetch(url + "\r\n", &window), 1);
    const auto seen = window.seen();
    ASSERT_FALSE(seen.empty());
    EXPECT_EQ(window.others(), 0);
    int64_t previous = -1;
    for (const auto& report : seen) {
        EXPECT_EQ(report.lParam, 999);
        EXPECT_EQ(report.kind, kJobPackage);
        EXPECT_EQ(report.url, url);
        EXPECT_LE(report.current, static_cast<int64_t>(package.size()));
        EXPECT_GE(report.current, previous);
        previous = report.current;
    }
    EXPECT_EQ(seen.back().current, static_cast<int64_t>(package.size()));

    // The console gets one line per whole percent, the last one at 100.
    const std::string lines = console_.out();
    const std::string last =
        (out() / "enqx.7z.rj!") + ", " + std::to_string(package.size()) + ", 100\n";
    // An amount below 1% prints no line, as the meter tests show for 0, 5 and 9 of 1000. So the
    // lines cover 1 to 100 at most, 100 in all.
    EXPECT_LE(std::count(lines.begin(), lines.end(), '\n'), 100);
    ASSERT_GE(lines.size(), last.size());
    // The last line names the ".rj!" partial path, not the final name, followed by the full size
    // and 100.
    EXPECT_EQ(lines.substr(lines.size() - last.size()), last);
}

TEST_F(CurlDownload, ProgressMessagesAreSpacedInTimeButTheLastByteIsAlwaysSent) {
    // With a clock that never moves, no message is due until the file's last byte; the console
    // still gets its line at every whole percent.
    const std::string package = Content(4 * 1024 * 1024, 12);
    const std::string url = Publish("12/enqx.7z", package);
    test::LogCapture log;
    test::ConsoleCapture console;
    // This engine's tick source always returns 1, so no interval between window messages ever
    // passes.
    Engine still(test::Recording(log, console, [] { return 1u; }));
    ProgressRecorder window;
    ASSERT_EQ(still.DownNN((url + "\r\n").c_str(), out().path().c_str(), &window, 7, 500), 1);
    const auto seen = window.seen();
    ASSERT_EQ(seen.size(), 1u);
    EXPECT_EQ(seen[0].current, static_cast<int64_t>(package.size()));
    EXPECT_NE(console.out().find(", 100\n"), std::string::npos);
}

// Kinds follow the exact, case-sensitive name: enqx.7z is 1, k5.rpk 2, data.rpk 3, and any other
// name, ENQX.7z included, is 0.
TEST(CurlJob, KindFollowsTheExactFileName) {
    struct Case {
        const char* name;
        int32_t kind;
    };
    const Case cases[] = {{"enqx.7z", 1},  {"k5.rpk", 2},
                          {"data.rpk", 3}, {"checkdownloadlist.dat", 0},
                          {"ENQX.7z", 0},  {"map.rpk", 0}};
    for (const Case& c : cases)
        EXPECT_EQ(JobKindOf(c.name), c.kind) << c.name;
}

TEST_F(CurlDownload, StopDuringTheTransferKeepsThePartialFileForALaterResume) {
    const std::string package = Content(128 * 1024 * 1024, 12);
    const std::string urls = Publish("enqx.7z", package) + "\r\n";
    ProgressRecorder window;
    std::atomic<bool> stopped{false};
    window.onProgress = [&](const DownJob& job) {
        // exchange lets only the first report with bytes received call StopAll, however many
        // reports follow before the task ends.
        if (job.current > 0 && !stopped.exchange(true))
            engine_.StopAll();
    };
    EXPECT_EQ(Fetch(urls, &window), kTaskStopped);
    EXPECT_FALSE(std::filesystem::exists(out() / "enqx.7z"));
    const auto kept = std::filesystem::file_size(out() / "enqx.7z.rj!");
    EXPECT_GT(kept, 0u);
    // The kept size must lie strictly between zero and the full size, showing the stop came
    // mid-transfer and the partial file was not removed.
    EXPECT_LT(kept, package.size());

    ProgressRecorder again;
    ASSERT_EQ(Fetch(urls, &again), 1);
    EXPECT_EQ(ReadFile(out() / "enqx.7z"), package);
    ASSERT_FALSE(again.seen().empty());
    // The second run's first report is at least the kept size, so it resumed instead of starting
    // from zero.
    EXPECT_GE(again.seen().front().current, static_cast<int64_t>(kept));
}

TEST_F(CurlDownload, NamesThatAreNoPlainFileNameOrDoNotFitAreRefusedBeforeAnyPath) {
    const LogCapture& log = log_;
    const std::string ok = Publish("dir/ok", "x");
    for (const char* tail : {"dir/", "dir/.", "dir/.."}) {
        SCOPED_TRACE(tail);
        // Each tail ends in a separator or a dot segment, leaving no plain last segment to name a
        // file. Although the first line is valid, the whole task returns 0.
        EXPECT_EQ(Fetch(ok + "\r\n" + Url(tail) + "\r\n"), 0);
    }
    EXPECT_TRUE(log.Contains("input file name error\n"));

    // A URL or a partial-file path that does not fit its buffer is refused, never cut.
    const std::string longFolder = out() / std::string(253 - out().path().size(), 'd');
    std::filesystem::create_directory(longFolder);
    EXPECT_EQ(engine_.DownNN((ok + "\r\n").c_str(), longFolder.c_str(), nullptr, 8, 500), 0);
    // The folder stays empty, so the refusal came before any file was opened.
    EXPECT_TRUE(std::filesystem::is_empty(longFolder));
    std::filesystem::remove(longFolder);
    // A URL with a 250-character folder is refused with the szUrl message rather than cut.
    const std::string longUrl = Url(std::string(250, 'u') + "/f.bin");
    EXPECT_EQ(Fetch(longUrl + "\r\n"), 0);
    EXPECT_TRUE(log.Contains("input szUrl error\n"));
    // Nothing was made in or next to the download folder.
    EXPECT_TRUE(std::filesystem::is_empty(out().path()));
    EXPECT_FALSE(std::filesystem::exists(out().path() + ".rj!"));
}

}  // namespace
}  // namespace enqx
