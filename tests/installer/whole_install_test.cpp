// Whole installations against nginx mirrors on loopback, with the statistics service listening.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <map>
#include <sstream>

#include "config/text_format.h"
#include "install_harness.h"
#include "platform/text.h"
#include "support/disk_fault.h"
#include "support/temp_dir.h"

namespace enqx {
namespace {

namespace fs = std::filesystem;
using test::InstallHarness;
using test::ReadFile;

// The installed files are the release's: the package's content and every data file.
void ExpectInstalledRelease(InstallHarness& h) {
    h.ExpectReleaseIn(h.installFolder());
}

TEST(WholeInstall, AFreshInstallFinishesWithEveryFileTheShortcutAndItsEvents) {
    InstallHarness h;
    h.ServeMirrors();
    h.Start(h.Deps());
    ASSERT_TRUE(h.InstallAndWait());

    ExpectInstalledRelease(h);
    const std::string install = h.installFolder();
    EXPECT_FALSE(fs::exists(install + "tmp_download/enqx.7z"));
    const std::string shortcut = ReadFile(h.Path("home/Desktop/Vantora Online.desktop"));
    EXPECT_NE(shortcut.find("play.exe"), std::string::npos);
    EXPECT_EQ(h.controller().state(), InstallerState::Finished);
    EXPECT_EQ(h.view().Read<ButtonLayout>([](auto& v) { return v.layout_; }).shown,
              BigButton::Play);
    EXPECT_EQ(h.view().Read<std::vector<std::string>>([](auto& v) { return v.pages_; }),
              std::vector<std::string>{"https://127.0.0.1/installed"});
    // The finished display: the whole size downloaded, no speed or time left.
    EXPECT_TRUE(h.view().WaitUntil([](const test::RecordingView& v) {
        const auto size = v.lines_.find(StatusLine::Size);
        if (size == v.lines_.end() || v.lineVisible_.at(StatusLine::Speed) ||
            v.lineVisible_.at(StatusLine::RemainingTime))
            return false;
        // "...: 3.2MB/3.2MB": the figure before the slash is the one after it.
        const std::string text = Utf16ToUtf8(size->second);
        const size_t slash = text.find("MB/");
        const size_t start = text.rfind(' ', slash) + 1;
        return slash != std::string::npos &&
               text.substr(start, slash + 2 - start) == text.substr(slash + 3);
    }));

    EXPECT_EQ(h.PlayAndWait(), 0);
    EXPECT_EQ(h.launched(), std::vector<std::string>{install});
    h.Stop();

    const std::vector<std::string> events = h.EventNames();
    ASSERT_FALSE(events.empty());
    EXPECT_EQ(events.front(), "LaunchDler");
    EXPECT_EQ(events.back(), "Play");
    for (const char* name : {"Install", "Downloaded", "Decompress", "Md5Check", "Ready2Play"})
        EXPECT_NE(std::find(events.begin(), events.end(), name), events.end()) << name;
    // Every milestone of the download, the last (100 %) included: music.rpk counts too.
    EXPECT_EQ(std::count(events.begin(), events.end(), "Downloaded"), 6);
}

}  // namespace
}  // namespace enqx

namespace enqx {
namespace {

int DownloadBar(InstallHarness& h) {
    return h.view().Read<int>([](auto& v) {
        const auto bar = v.bars_.find(BarId::Download);
        return bar == v.bars_.end() ? 0 : bar->second.position;
    });
}

bool WaitForDownloadBar(InstallHarness& h, int atLeast) {
    return h.view().WaitUntil([atLeast](const test::RecordingView& v) {
        const auto bar = v.bars_.find(BarId::Download);
        return bar != v.bars_.end() && bar->second.position >= atLeast;
    });
}

TEST(WholeInstall, AFirstMirrorThatIsDownAtStartIsPassedOver) {
    InstallHarness h;
    test::NginxFixture& nginx = h.ServeMirrors();
    h.UseMirrors(test::ClosedMirror(), nginx.BaseUrl(2), nginx.BaseUrl(3));
    h.Start(h.Deps());
    ASSERT_TRUE(h.InstallAndWait());
    ExpectInstalledRelease(h);
    h.Stop();
    // Only the version stage met the missing mirror; the probe had already passed it over.
    EXPECT_EQ(h.ErrorTypes(), std::vector<std::string>{"11"});
}

// The mirror the installation downloads from goes away in the middle: the run fails with its
// records and the next run, on the next mirror, completes the installation.
TEST(WholeInstall, AMirrorStoppedMidDownloadIsFollowedByTheNextOne) {
    InstallHarness h;
    // Throttled by the servers themselves, so that a stopped mirror really is mid-transfer.
    std::unique_ptr<test::NginxFixture> mirrors[3];
    for (auto& mirror : mirrors)
        mirror = std::make_unique<test::NginxFixture>(h.mirror(), test::NginxOptions{"", "", "1m"});
    h.UseMirrors(mirrors[0]->BaseUrl(1), mirrors[1]->BaseUrl(2), mirrors[2]->BaseUrl(3));
    h.Start(h.Deps());
    h.Command([](InstallerController& c) { c.Install(); });
    ASSERT_TRUE(WaitForDownloadBar(h, 10));
    // The probe takes whichever mirror answers first: the one asked for release files is in use.
    // nginx logs a request when it ends, so the mirror's own file list shows which it is.
    int used = -1;
    for (int i = 0; i < 3; ++i) {
        if (mirrors[i]->AccessLog().find("HEAD /1/") != std::string::npos)
            used = i;
    }
    ASSERT_NE(used, -1);
    mirrors[used].reset();
    ASSERT_TRUE(h.view().WaitForNotice(InstallerNotice::Finished));
    ExpectInstalledRelease(h);
    h.Stop();
    const std::vector<std::string> errors = h.ErrorTypes();
    const char* mirrorCodes[] = {"11", "13", "12"};
    EXPECT_NE(std::find(errors.begin(), errors.end(), mirrorCodes[used]), errors.end());
}

TEST(WholeInstall, PauseAndContinueResumeWithoutErrorsOrBytesFetchedTwice) {
    InstallHarness h;
    test::NginxFixture& nginx = h.ServeMirrors({"", "", "300k"});
    h.Start(h.Deps());
    h.Command([](InstallerController& c) { c.Install(); });
    ASSERT_TRUE(WaitForDownloadBar(h, 10));
    h.Command([](InstallerController& c) { c.Pause(); });
    EXPECT_EQ(h.controller().state(), InstallerState::Paused);
    ASSERT_TRUE(h.view().WaitUntil(
        [](const test::RecordingView& v) { return v.layout_.shown == BigButton::Continue; }));
    const int paused = DownloadBar(h);
    // The quit question of a paused installation says how much is downloaded, no more.
    const LanguageTextTable& texts = h.controller().values().Texts;
    const auto questions = [&h] {
        return h.view().Read<std::vector<Question>>([](auto& v) { return v.questions_; });
    };
    h.view().AnswerYesNo(IDNO);
    h.Command([](InstallerController& c) { c.Quit(); });
    ASSERT_FALSE(questions().empty());
    EXPECT_EQ(questions().back().text,
              FormatText(texts.Text(LanguageKey::quit2),
                         {TextArg::Int(h.controller().values().DownloadPercent.load())}));
    h.Command([](InstallerController& c) { c.Continue(); });
    ASSERT_TRUE(h.view().WaitForNotice(InstallerNotice::Finished));
    EXPECT_GE(DownloadBar(h), paused);
    ExpectInstalledRelease(h);
    // Finished, nothing is lost: Quit ends at once, without a question.
    const size_t asked = questions().size();
    h.Command([](InstallerController& c) { c.Quit(); });
    EXPECT_EQ(h.view().Read<int>([](auto& v) { return v.endCode_; }), 0);
    EXPECT_EQ(questions().size(), asked);
    h.Stop();
    EXPECT_TRUE(h.ErrorTypes().empty());
    const std::vector<std::string> events = h.EventNames();
    EXPECT_NE(std::find(events.begin(), events.end(), "Pause"), events.end());
    EXPECT_NE(std::find(events.begin(), events.end(), "Continue"), events.end());

    // Continue resumed every file where it stopped: no file's body was asked for from its start
    // twice, and what nginx sent adds up to the release plus what was in flight at the pause.
    uint64_t served = 0;
    std::map<std::string, int> fromStart;
    std::istringstream log(nginx.AccessLog());
    for (std::string line; std::getline(log, line);) {
        std::istringstream fields(line);
        std::string method, target, protocol, status, range;
        uint64_t bytes = 0;
        fields >> method >> target >> protocol >> status >> bytes >> range;
        if (method != "GET" || target.find("/1/") != 0 || (status != "200" && status != "206"))
            continue;
        served += bytes;
        // A body asked for from its start: no range, or one open to the end. (The package's
        // headers fetched ahead are closed ranges of a few bytes.)
        if (range == "-" || range == "bytes=0-")
            ++fromStart[target];
    }
    for (const auto& [target, count] : fromStart)
        EXPECT_EQ(count, 1) << target;
    uint64_t release = 0;
    for (const std::string& file : InstallHarness::FilesBelow(h.mirror() + "/1"))
        release += fs::file_size(h.mirror() + "/1/" + file);
    EXPECT_GE(served, release);
    EXPECT_LT(served, release + release / 10);
}

TEST(WholeInstall, AnInstallationCutOffMidDownloadResumesFromItsPartialFiles) {
    InstallHarness h;
    h.ServeMirrors();
    InstallerDeps deps = h.Deps();
    deps.speedLimit = 400 * 1024;
    h.Start(deps);
    h.Command([](InstallerController& c) { c.Install(); });
    ASSERT_TRUE(WaitForDownloadBar(h, 10));
    // The controller goes away mid-download as with a process that is killed: nothing is paused
    // or recorded, the partial files stay.
    h.Stop();
    EXPECT_FALSE(InstallHarness::FilesBelow(h.installFolder()).empty());

    test::RecordingView& view = h.view();
    view.notices_.clear();
    h.Start(h.Deps());
    ASSERT_TRUE(h.InstallAndWait());
    ExpectInstalledRelease(h);
}

TEST(WholeInstall, TooLittleSpaceStartsNothingButRecordsTheInstall) {
    InstallHarness h;
    h.ServeMirrors();
    h.volumes().freeBytes = uint64_t{7} << 30;
    h.Start(h.Deps());
    h.Command([](InstallerController& c) { c.Install(); });
    ASSERT_TRUE(h.view().WaitForNotice(InstallerNotice::NotEnoughSpace));
    const auto questions =
        h.view().Read<std::vector<Question>>([](auto& v) { return v.questions_; });
    ASSERT_EQ(questions.size(), 1u);
    EXPECT_EQ(questions[0].caption, u"tips");
    EXPECT_EQ(h.controller().state(), InstallerState::Idle);
    EXPECT_EQ(h.view().Read<ButtonLayout>([](auto& v) { return v.layout_; }).shown,
              BigButton::Install);
    h.Stop();
    const std::vector<std::string> events = h.EventNames();
    EXPECT_NE(std::find(events.begin(), events.end(), "Install"), events.end());
}

TEST(WholeInstall, NoMirrorAnsweringBringsInstallBackAndOffersTheDownloadPage) {
    InstallHarness h;
    h.UseMirrors(test::ClosedMirror(), test::ClosedMirror(), test::ClosedMirror());
    h.Start(h.Deps());
    h.Command([](InstallerController& c) { c.Install(); });
    ASSERT_TRUE(h.view().WaitForNotice(InstallerNotice::ReleaseUnknown));
    ASSERT_TRUE(h.view().WaitUntil(
        [](const test::RecordingView& v) { return v.layout_.shown == BigButton::Install; }));
    const auto questions =
        h.view().Read<std::vector<Question>>([](auto& v) { return v.questions_; });
    ASSERT_FALSE(questions.empty());
    EXPECT_EQ(questions.back().buttons & 0xF, static_cast<unsigned>(MB_OKCANCEL));
    // The question names the button that waits, and the status row says why nothing downloads.
    const LanguageTextTable& texts = h.controller().values().Texts;
    EXPECT_NE(questions.back().text.find(texts.Text(LanguageKey::buttonCancel)),
              std::u16string::npos)
        << Utf16ToUtf8(questions.back().text);
    h.Command([](InstallerController&) {});
    EXPECT_EQ(
        h.view().Read<std::u16string>([](auto& v) { return v.lines_.at(StatusLine::Status); }),
        texts.Text(LanguageKey::noMirrorAnswered));
    h.Stop();
    // Reports go out together, so they may arrive in any order.
    EXPECT_THAT(h.ErrorTypes(), testing::UnorderedElementsAre("11", "13", "12", "24"));
}

}  // namespace
}  // namespace enqx

namespace enqx {
namespace {

// A mirror that serves a damaged copy of one file: the file fails its hash on that mirror twice,
// then the installation moves on to the next mirror and completes there.
TEST(WholeInstall, AMirrorServingADamagedFileIsLeftAfterTheSecondFailure) {
    struct Case {
        const char* file;
        std::vector<std::string> errors;  // recorded at least
    };
    const Case cases[] = {
        {"1/enqx.7z", {"33"}},
        {"1/data.rpk", {"22", "32"}},
        {"1/music.rpk", {"27", "37"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.file);
        InstallHarness h;
        const std::string damaged = h.CopyOfMirror("damaged");
        {
            std::fstream file(damaged + "/" + c.file,
                              std::ios::in | std::ios::out | std::ios::binary);
            file.seekp(100);
            file.write("DAMAGED", 7);
        }
        test::NginxFixture bad(damaged);
        test::NginxFixture good(h.mirror());
        // The second mirror is down, so the probe settles on the damaged first one; the ring
        // then leads past the second to the good third.
        h.UseMirrors(bad.BaseUrl(1), test::ClosedMirror(), good.BaseUrl(3));
        // The check list alone judges the files here, as in a build without the publisher's key
        // (with it, a file the signature does not vouch for leaves the mirror at once).
        InstallerDeps deps = h.Deps();
        deps.releaseKey.reset();
        h.Start(std::move(deps));
        ASSERT_TRUE(h.InstallAndWait());
        ExpectInstalledRelease(h);
        h.Stop();
        // Each names the damaged first mirror, whatever mirror the device downloaded from before.
        const auto errors = h.ErrorsWithMirrors();
        for (const std::string& expected : c.errors) {
            const std::pair<std::string, std::string> named{expected, "1"};
            EXPECT_NE(std::find(errors.begin(), errors.end(), named), errors.end()) << expected;
        }
    }
}

// A statistics service that answers each report a second after it arrived: the reports go out
// together, Play waits for its own only, and every event of the installation arrives, the end of
// the funnel (Md5Check, Decompress, Ready2Play, Play) included.
TEST(WholeInstall, ASlowStatisticsServiceStillGetsEveryEventPlayIncluded) {
    InstallHarness h;
    h.ServeMirrors();
    h.SlowStatistics(std::chrono::seconds(1));
    h.Start(h.Deps());
    ASSERT_TRUE(h.InstallAndWait());
    EXPECT_EQ(h.PlayAndWait(), 0);
    h.Stop();
    // The relay answers late but every report reaches the receiver behind it.
    std::map<std::string, int> events;
    for (const std::string& name : h.EventNames())
        ++events[name];
    EXPECT_EQ(events["Install"], 1);
    EXPECT_EQ(events["Downloaded"], 6);  // 1, 5, 10, 30, 70 and 100 %
    EXPECT_EQ(events["Decompress"], 3);
    EXPECT_EQ(events["Md5Check"], 1);
    EXPECT_EQ(events["Ready2Play"], 1);
    EXPECT_EQ(events["Play"], 1);
}

// An install folder that runs out of room: the failed write is an error and a restart, and
// nothing is claimed as installed.
TEST(WholeInstall, AFullDiskIsAnErrorNeverAFinishedInstallation) {
    InstallHarness h;
    h.ServeMirrors();
    test::FaultyFolder full(test::DiskFault::DiskFull, 512 * 1024);
    if (!full.ready())
        GTEST_SKIP() << "no tmpfs can be mounted here";
    full.Arm();
    InstallerDeps deps = h.Deps();
    deps.maxRestarts = 1;
    h.Start(deps);
    h.Command([&](InstallerController& c) {
        c.SetInstallFolderField(Utf8ToUtf16(full.path() + "/game/"));
        c.Install();
    });
    ASSERT_TRUE(h.view().WaitForNotice(InstallerNotice::RestartsUsedUp));
    EXPECT_NE(h.controller().state(), InstallerState::Finished);
    EXPECT_FALSE(h.view().HasNotice(InstallerNotice::Finished));
    h.Stop();
    EXPECT_FALSE(h.ErrorTypes().empty());
}

}  // namespace
}  // namespace enqx
