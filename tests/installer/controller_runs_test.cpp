// The controller's runs on the paths a player walks without meaning to: space running out during
// a download or before a restart, a statistics service that never answers, Install pressed before
// the mirror probe settles, and install folders typed or pasted carelessly.
#include <gtest/gtest.h>

#include <future>

#include <algorithm>
#include <atomic>
#include <filesystem>
#include <fstream>
#include <iterator>

#include "config/text_format.h"
#include "install_harness.h"
#include "installer/install_folder.h"
#include "platform/text.h"
#include "support/script_server.h"

namespace enqx {
namespace {

namespace fs = std::filesystem;
using test::InstallHarness;
using test::ReadFile;
using test::RecordingView;

ButtonLayout Layout(InstallHarness& h) {
    return h.view().Read<ButtonLayout>([](auto& v) { return v.layout_; });
}

bool WaitForButton(InstallHarness& h, BigButton shown) {
    return h.view().WaitUntil(
        [shown](const RecordingView& v) { return v.layout_.shown == shown && v.layout_.enabled; });
}

bool WaitForDownloadBar(InstallHarness& h, int atLeast) {
    return h.view().WaitUntil([atLeast](const RecordingView& v) {
        const auto bar = v.bars_.find(BarId::Download);
        return bar != v.bars_.end() && bar->second.position >= atLeast;
    });
}

size_t QuestionsWith(InstallHarness& h, const std::u16string& text) {
    return h.view().Read<size_t>([&text](auto& v) {
        return static_cast<size_t>(
            std::count_if(v.questions_.begin(), v.questions_.end(),
                          [&](const Question& q) { return q.text == text; }));
    });
}

std::u16string Text(InstallHarness& h, LanguageKey key) {
    return h.controller().values().Texts.Text(key);
}

// A copy of the release tree whose package has some bytes changed: it fails its hash.
std::string CopyWithDamagedPackage(InstallHarness& h) {
    const std::string damaged = h.CopyOfMirror("damaged");
    std::fstream file(damaged + "/1/enqx.7z", std::ios::in | std::ios::out | std::ios::binary);
    file.seekp(100);
    file.write("DAMAGED", 7);
    return damaged;
}

void ExpectInstalledRelease(InstallHarness& h) {
    h.ExpectReleaseIn(h.installFolder());
}

// The drive fills up mid-download: the warning stops the run and pauses the installation, whose
// partial download is on disk (the agreement box stays as it is, Quit asks the paused question).
// Continue resumes it as the only run once there is room, Pause stops every transfer, and nothing
// is fetched twice or recorded as a mirror failure.
TEST(ControllerRuns, TheSpaceWarningPausesTheInstallationSoContinueAndPauseMeetOnlyOneRun) {
    InstallHarness h;
    test::NginxFixture& nginx = h.ServeMirrors({"", "", "300k"});
    h.Start(h.Deps());
    h.Command([](InstallerController& c) { c.Install(); });
    ASSERT_TRUE(WaitForDownloadBar(h, 10));

    h.volumes().freeBytes = 0;
    ASSERT_TRUE(h.view().WaitUntil([&](const RecordingView& v) {
        return v.layout_.shown == BigButton::Continue && v.layout_.enabled &&
               !v.questions_.empty() &&
               v.questions_.back().text == Text(h, LanguageKey::SpaceNotEnough1);
    }));
    EXPECT_EQ(h.controller().state(), InstallerState::Paused);
    EXPECT_FALSE(Layout(h).folderEditable);
    h.Command([](InstallerController& c) { c.ToggleAgreement(); });
    h.Command([](InstallerController&) {});  // the queued view calls have run
    EXPECT_TRUE(Layout(h).agreementTicked);
    EXPECT_TRUE(h.TransfersStopped()) << "the warned run went on downloading";

    h.volumes().freeBytes = uint64_t{100} << 30;
    h.Command([](InstallerController& c) { c.Continue(); });
    // Never two at once: the warned run may still be ending, or the new one not yet begun.
    EXPECT_LE(h.controller().activeRuns(), 1);
    h.Command([](InstallerController& c) { c.Pause(); });
    ASSERT_TRUE(WaitForButton(h, BigButton::Continue));
    EXPECT_TRUE(h.TransfersStopped()) << "Pause left a transfer running";
    EXPECT_FALSE(Layout(h).folderEditable);

    h.Command([](InstallerController& c) { c.Continue(); });
    ASSERT_TRUE(h.view().WaitForNotice(InstallerNotice::Finished));
    ExpectInstalledRelease(h);
    h.Stop();
    EXPECT_TRUE(h.ErrorTypes().empty());
    for (const auto& [target, count] : test::BodiesFetchedFromStart(nginx.AccessLog()))
        EXPECT_EQ(count, 1) << target;
}

// A player installs into a folder of their choice, pauses and quits. The next start offers
// Continue in that folder with the bar where it was (not Install in the default folder), and
// Continue finishes there without fetching a byte twice. A finished installation is forgotten.
TEST(ControllerRuns, TheNextStartContinuesTheUnfinishedInstallationInItsFolder) {
    InstallHarness h;
    test::NginxFixture& nginx = h.ServeMirrors({"", "", "300k"});
    InstallerDeps deps = h.Deps();
    deps.stateFolder = h.Path("state/");
    fs::create_directories(deps.stateFolder);
    h.Start(deps);
    const std::string chosen = h.Path("volume/Chosen/");
    h.Command([&](InstallerController& c) { c.SetInstallFolderField(Utf8ToUtf16(chosen)); });
    h.Command([](InstallerController& c) { c.Install(); });
    ASSERT_TRUE(WaitForDownloadBar(h, 10));
    h.Command([](InstallerController& c) { c.Pause(); });
    ASSERT_TRUE(WaitForButton(h, BigButton::Continue));
    // The bytes in flight at the pause still land and count; then nothing moves.
    ASSERT_TRUE(h.TransfersStopped());
    h.Command([](InstallerController&) {});
    const int saved =
        h.view().Read<int>([](auto& v) { return v.bars_.at(BarId::Download).position; });
    h.Stop();

    h.Start(deps);
    h.Command([](InstallerController&) {});  // the queued view calls have run
    EXPECT_EQ(h.view().Read<std::u16string>([](auto& v) { return v.folder_; }),
              Utf8ToUtf16(chosen));
    EXPECT_EQ(Layout(h).shown, BigButton::Continue);
    EXPECT_TRUE(Layout(h).enabled);
    const BarValues bar =
        h.view().Read<BarValues>([](auto& v) { return v.bars_.at(BarId::Download); });
    EXPECT_EQ(bar.position, saved);
    EXPECT_EQ(bar.style, 1);  // drawn, not the hidden bar of a fresh start
    EXPECT_EQ(h.controller().state(), InstallerState::Paused);

    h.Command([](InstallerController& c) { c.Continue(); });
    ASSERT_TRUE(h.view().WaitForNotice(InstallerNotice::Finished)) << h.view().Describe();
    h.ExpectReleaseIn(chosen);
    EXPECT_TRUE(InstallHarness::FilesBelow(h.installFolder()).empty());
    for (const auto& [target, count] : test::BodiesFetchedFromStart(nginx.AccessLog()))
        EXPECT_EQ(count, 1) << target;
    h.Stop();

    // Finished: the next start is a fresh one.
    h.Start(deps);
    h.Command([](InstallerController&) {});
    EXPECT_EQ(Layout(h).shown, BigButton::Install);
    EXPECT_EQ(h.controller().installFolderField(), Utf8ToUtf16(h.installFolder()));
}

// A failed run waits for its restart with Pause still on screen. The player's Pause then offers
// Continue, whatever failed before it, and no run starts behind it.
TEST(ControllerRuns, PauseWhileAFailedRunWaitsForItsRestartOffersContinue) {
    InstallHarness h;
    const std::string damaged = CopyWithDamagedPackage(h);
    test::NginxFixture bad(damaged);
    h.UseMirrors(bad.BaseUrl(1), bad.BaseUrl(2), bad.BaseUrl(3));
    InstallerDeps deps = h.Deps();
    deps.firstRestartDelay = std::chrono::seconds(30);
    deps.longestRestartDelay = std::chrono::seconds(30);
    h.Start(std::move(deps));
    h.Command([](InstallerController& c) { c.Install(); });
    ASSERT_TRUE(h.view().WaitForNotice(InstallerNotice::Restarting));
    EXPECT_EQ(Layout(h).shown, BigButton::Pause);
    // While nothing downloads the lines say so: no speed, no estimate, and when the next try is.
    h.Command([](InstallerController&) {});
    const auto line = [&h](StatusLine which) {
        return h.view().Read<std::u16string>([which](auto& v) { return v.lines_.at(which); });
    };
    EXPECT_EQ(line(StatusLine::Status),
              FormatText(Text(h, LanguageKey::waitingForMirror), {TextArg::Int(30)}));
    EXPECT_EQ(line(StatusLine::Speed), Text(h, LanguageKey::fileSize));
    EXPECT_EQ(line(StatusLine::RemainingTime), Text(h, LanguageKey::estimatedTimeUnknown));

    h.Command([](InstallerController& c) { c.Pause(); });
    ASSERT_TRUE(WaitForButton(h, BigButton::Continue)) << h.view().Describe();
    EXPECT_EQ(h.controller().state(), InstallerState::Paused);
    EXPECT_TRUE(h.TransfersStopped());
    EXPECT_EQ(h.controller().activeRuns(), 0);
    h.Stop();
}

// The package fails its hash and the restart finds the drive short of space: Continue is offered,
// and once there is room it finishes the installation.
TEST(ControllerRuns, ARestartRefusedForSpaceOffersContinueThatWorksOnceSpaceIsBack) {
    InstallHarness h;
    const std::string damaged = CopyWithDamagedPackage(h);
    test::NginxFixture bad(damaged, {"", "", "1m"});
    test::NginxFixture good(h.mirror());
    h.UseMirrors(bad.BaseUrl(1), test::ClosedMirror(), good.BaseUrl(3));
    h.Start(h.Deps());
    h.Command([](InstallerController& c) { c.Install(); });
    // Enough for the running download, too little for a new start.
    h.volumes().freeBytes = uint64_t{7} << 30;
    ASSERT_TRUE(h.view().WaitForNotice(InstallerNotice::NotEnoughSpace));
    ASSERT_TRUE(WaitForButton(h, BigButton::Continue));

    h.volumes().freeBytes = uint64_t{100} << 30;
    h.Command([](InstallerController& c) { c.Continue(); });
    ASSERT_TRUE(h.view().WaitForNotice(InstallerNotice::Finished));
    ExpectInstalledRelease(h);
}

// Continue refused for lack of space shows what is true: still Continue, the space message, and a
// paused installation.
TEST(ControllerRuns, AContinueRefusedForSpaceStaysOnContinueWithTheSpaceMessage) {
    InstallHarness h;
    h.ServeMirrors({"", "", "300k"});
    h.Start(h.Deps());
    h.Command([](InstallerController& c) { c.Install(); });
    ASSERT_TRUE(WaitForDownloadBar(h, 10));
    h.Command([](InstallerController& c) { c.Pause(); });
    ASSERT_TRUE(WaitForButton(h, BigButton::Continue));

    h.volumes().freeBytes = uint64_t{7} << 30;
    h.Command([](InstallerController& c) { c.Continue(); });
    h.Command([](InstallerController&) {});  // the queued view calls have run
    EXPECT_EQ(QuestionsWith(h, Text(h, LanguageKey::SpaceNotEnough)), 1u);
    EXPECT_EQ(Layout(h).shown, BigButton::Continue);
    EXPECT_TRUE(Layout(h).enabled);
    EXPECT_EQ(h.controller().state(), InstallerState::Paused);
    EXPECT_TRUE(h.TransfersStopped());

    h.volumes().freeBytes = uint64_t{100} << 30;
    h.Command([](InstallerController& c) { c.Continue(); });
    ASSERT_TRUE(h.view().WaitForNotice(InstallerNotice::Finished));
    ExpectInstalledRelease(h);
}

// Install pressed while the mirror probe still waits for an answer: the Install event carries the
// channel id all the same.
TEST(ControllerRuns, TheInstallEventCarriesTheChannelIdBeforeTheProbeSettles) {
    InstallHarness h;
    const auto stall = [](test::ServerConnection& c) { c.Stall(); };
    test::ScriptServer first(stall);
    test::ScriptServer second(stall);
    h.UseMirrors("https://127.0.0.1:" + std::to_string(first.port()) + "/",
                 "https://127.0.0.1:" + std::to_string(second.port()) + "/", test::ClosedMirror());
    h.Start(h.Deps());
    h.Command([](InstallerController& c) { c.Install(); });
    h.Stop();
    std::string install;
    for (const std::string& line : h.EventLines()) {
        if (line.find("\"eventID\":\"Install\"") != std::string::npos)
            install = line;
    }
    ASSERT_FALSE(install.empty());
    EXPECT_NE(install.find("\"channelid\":\""), std::string::npos) << install;
    EXPECT_EQ(install.find("\"channelid\":\"\""), std::string::npos) << install;
}

// A statistics service that takes connections and never answers: Play still ends the installer
// at once, and so does the end of the controller, with most reports never even sent.
TEST(ControllerRuns, ASilentStatisticsServiceHoldsNeitherPlayNorTheEnd) {
    InstallHarness h;
    h.ServeMirrors();
    std::atomic<int> connections{0};
    std::atomic<int> open{0};
    std::atomic<int> mostOpen{0};
    test::ScriptServer silent([&](test::ServerConnection& c) {
        // The launch report is answered, so start-up does not wait for its time-out.
        if (connections.fetch_add(1) == 0) {
            c.ReadRequest();
            c.Send("HTTP/1.1 200 OK\r\nContent-Length: 0\r\nConnection: close\r\n\r\n");
            return;
        }
        const int now = open.fetch_add(1) + 1;
        for (int most = mostOpen.load();
             now > most && !mostOpen.compare_exchange_weak(most, now);) {
        }
        c.Stall();
        open.fetch_sub(1);
    });
    InstallerDeps deps = h.Deps();
    deps.reports->endpoint = silent.Url("/pc/event");
    h.Start(std::move(deps));
    ASSERT_TRUE(h.InstallAndWait());
    EXPECT_EQ(h.PlayAndWait(), 0);
    EXPECT_EQ(h.launched().size(), 1u);
    h.Stop();
    // Eight reports at most were in flight at once; those waiting behind them were dropped at
    // the end instead of being waited for one reply time-out each.
    EXPECT_LE(mostOpen.load(), 8);
}

// While the game's prefix is being made the player reads so and Play cannot be pressed twice; a
// game that cannot start is told (why and how to mend it), recorded and reported as an error,
// and Play is offered again: the installer never ends on a failed start.
TEST(ControllerRuns, PlayEndsTheInstallerOnlyOnceTheGameHasStarted) {
    InstallHarness h;
    h.ServeMirrors();
    std::promise<void> seen;
    std::shared_future<void> preparingSeen = seen.get_future().share();
    std::atomic<int> starts{0};
    InstallerDeps deps = h.Deps();
    deps.launchGame = [&](const std::string&, const GameStartSettings&,
                          const std::function<void()>& preparing, const StopFlag*) {
        if (starts.fetch_add(1) > 0)
            return GameStart{};
        preparing();
        preparingSeen.wait();
        return GameStart{GameStartResult::NoRunner, "", 0};
    };
    h.Start(std::move(deps));
    ASSERT_TRUE(h.InstallAndWait());
    h.Command([](InstallerController& c) { c.Play(); });
    EXPECT_TRUE(h.view().WaitUntil([](const RecordingView& v) {
        const auto status = v.lines_.find(StatusLine::Status);
        return status != v.lines_.end() &&
               Utf16ToUtf8(status->second).find("primer inicio del juego") != std::string::npos &&
               v.layout_.shown == BigButton::Play && !v.layout_.enabled;
    })) << h.view().Describe();
    seen.set_value();
    EXPECT_TRUE(h.view().WaitForNotice(InstallerNotice::GameNotStarted));
    EXPECT_TRUE(h.view().WaitUntil([](const RecordingView& v) {
        return v.layout_.shown == BigButton::Play && v.layout_.enabled;
    }));
    EXPECT_EQ(h.view().Read<int>([](auto& v) { return v.endCode_; }), -1);
    const std::vector<Question> questions =
        h.view().Read<std::vector<Question>>([](auto& v) { return v.questions_; });
    ASSERT_EQ(questions.size(), 1u);
    EXPECT_NE(Utf16ToUtf8(questions[0].text).find("instala Wine"), std::string::npos);
    EXPECT_NE(Utf16ToUtf8(questions[0].text).find(h.Path("home/.config/enqx/settings.ini")),
              std::string::npos);

    EXPECT_EQ(h.PlayAndWait(), 0);
    EXPECT_EQ(starts.load(), 2);
    h.Stop();
    EXPECT_EQ(h.ErrorTypes(), std::vector<std::string>{"53"});
    const std::vector<std::string> events = h.EventNames();
    EXPECT_EQ(std::count(events.begin(), events.end(), "Play"), 2);
}

// The folder is checked and normalised once, in the controller, for every front end.
TEST(ControllerRuns, InstallUsesTheNormalisedFolderAndRefusesOneItCannotUse) {
    struct Case {
        std::string typed;  // relative to the test folder when it starts with "@"
        std::string used;   // the folder installed into, or empty when Install is refused
    };
    const Case cases[] = {
        {" @volume/pasted/ ", "@volume/pasted/"},
        {"@volume//a/./b/../c", "@volume/a/c/"},
        {"volume/relative/", ""},
        {"", ""},
        {"@a-file/below/", ""},
    };
    // One harness for all cases (its release is costly to make); each case starts afresh.
    InstallHarness h;
    h.UseMirrors(test::ClosedMirror(), test::ClosedMirror(), test::ClosedMirror());
    // The start is refused for space, so nothing downloads: only the folder is looked at.
    h.volumes().freeBytes = uint64_t{7} << 30;
    test::WriteFile(h.Path("a-file"), "x");
    const auto resolve = [&h](std::string text) {
        const size_t at = text.find('@');
        return at == std::string::npos ? text : text.replace(at, 1, h.Path(""));
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.typed);
        const std::string typed = resolve(c.typed);
        h.view().notices_.clear();
        h.Start(h.Deps());
        h.Command([&typed](InstallerController& controller) {
            controller.SetInstallFolderField(Utf8ToUtf16(typed));
            controller.Install();
        });
        h.Command([](InstallerController&) {});
        if (c.used.empty()) {
            EXPECT_TRUE(h.view().HasNotice(InstallerNotice::FolderUnusable));
            EXPECT_FALSE(fs::exists(h.Path("program/volume")));
            EXPECT_FALSE(fs::exists(fs::current_path() / "volume/relative"));
        } else {
            const std::string used = resolve(c.used);
            EXPECT_FALSE(h.view().HasNotice(InstallerNotice::FolderUnusable));
            EXPECT_EQ(Utf16ToUtf8(h.controller().values().InstallFolder.Get()), used);
            EXPECT_EQ(h.view().Read<std::u16string>([](auto& v) { return v.folder_; }),
                      Utf8ToUtf16(used));
            EXPECT_TRUE(fs::is_directory(used + "tmp_download"));
        }
        h.Stop();
    }
    // Every Install pressed is an event, the refused ones too.
    const std::vector<std::string> events = h.EventNames();
    EXPECT_EQ(std::count(events.begin(), events.end(), "Install"), std::size(cases));
}

TEST(InstallFolder, NormalisesToOneAbsoluteFolderWithOneTrailingSeparator) {
    const std::pair<std::u16string, std::optional<std::u16string>> cases[] = {
        {u"/games/vantor", u"/games/vantor/"},
        {u"  /games/vantor/\t", u"/games/vantor/"},
        {u"\u00A0/games//vantor///", u"/games/vantor/"},
        {u"/games/./x/../vantor", u"/games/vantor/"},
        {u"/", u"/"},
        {u"/..", std::nullopt},
        {u"games/vantor", std::nullopt},
        {u"./games", std::nullopt},
        {u"   ", std::nullopt},
        {std::u16string(u"/games/\xD800x"), std::nullopt},  // a lone surrogate
    };
    for (const auto& [typed, expected] : cases)
        EXPECT_EQ(NormaliseInstallFolder(typed), expected) << Utf16ToUtf8(typed);
}

}  // namespace
}  // namespace enqx
