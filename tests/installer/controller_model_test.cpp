// A model-based test of the controller: a seeded random sequence of the player's commands and of
// events around the installation (space running out and coming back, a mirror cut mid-transfer,
// a damaged file on a mirror, a silent statistics service) against real nginx mirrors through the
// recording view. After every step the invariants are checked; at the end the installation is
// driven to Finished and every file compared with the release.
//
// A failing seed prints itself; ENQX_CONTROLLER_SEEDS=<seed>[,<seed>...] replays it, and
// scripts/soak-controller SEEDS runs many. New events are one more entry in Events().
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <cstdlib>
#include <fstream>
#include <functional>
#include <memory>
#include <random>
#include <sstream>
#include <thread>

#include "install_harness.h"
#include "platform/text.h"
#include "support/script_server.h"

namespace enqx {
namespace {

using test::InstallHarness;
using test::ReadFile;
using test::RecordingView;
using Clock = std::chrono::steady_clock;

constexpr int kStepsPerSeed = 12;
constexpr uint64_t kPlenty = uint64_t{100} << 30;
constexpr uint64_t kTooLittleToStart = uint64_t{7} << 30;

// The world of one seed: the harness, three mirrors (one may serve a damaged file), maybe a
// silent statistics service, and what the steps have done so far.
struct World {
    explicit World(unsigned seed) : random(seed) {}

    std::mt19937 random;
    InstallHarness h;
    std::unique_ptr<test::NginxFixture> mirrors[3];
    std::string cutLogs;  // access logs of mirrors cut so far
    std::unique_ptr<test::ScriptServer> silentStats;
    std::unique_ptr<test::ScriptServer> silentMirror;
    bool damaged = false;
    int liar = -1;  // the mirror that lies about data.rpk's size, if any
    bool mirrorCut = false;
    bool folderMoved = false;
    std::u16string otherFolder;

    bool Chance(int percent) { return std::uniform_int_distribution<int>(0, 99)(random) < percent; }
    ButtonLayout Layout() {
        return h.view().Read<ButtonLayout>([](auto& v) { return v.layout_; });
    }
    std::string AccessLogs() const {
        std::string logs = cutLogs;
        for (const auto& mirror : mirrors) {
            if (mirror)
                logs += mirror->AccessLog();
        }
        return logs;
    }
    void Flush() {
        h.Command([](InstallerController&) {});
    }
};

struct Event {
    const char* name;
    int weight;
    // Applies the event; the check of the invariants follows.
    std::function<void(World&)> apply;
};

std::vector<Event> Events() {
    return {
        {"install", 3, [](World& w) { w.h.Command([](InstallerController& c) { c.Install(); }); }},
        {"pause", 3,
         [](World& w) {
             w.Flush();
             const bool pausable = w.Layout().shown == BigButton::Pause && w.Layout().enabled;
             w.h.Command([](InstallerController& c) { c.Pause(); });
             // A Pause stops every transfer (the harness allows a second for it).
             if (pausable && w.h.controller().state() == InstallerState::Paused) {
                 EXPECT_TRUE(w.h.TransfersStopped()) << "a transfer went on after Pause";
             }
         }},
        {"continue", 3,
         [](World& w) { w.h.Command([](InstallerController& c) { c.Continue(); }); }},
        {"quit refused", 1,
         [](World& w) {
             w.h.Command([](InstallerController& c) { c.Quit(); });
             EXPECT_EQ(w.h.view().Read<int>([](auto& v) { return v.endCode_; }), -1);
         }},
        {"folder changed", 1,
         [](World& w) {
             const bool editable = w.Layout().folderEditable;
             w.h.Command([&w](InstallerController& c) { c.SetInstallFolderField(w.otherFolder); });
             if (editable && w.h.controller().installFolderField() == w.otherFolder)
                 w.folderMoved = true;
         }},
        {"space gone", 1, [](World& w) { w.h.volumes().freeBytes = 0; }},
        {"space tight", 1, [](World& w) { w.h.volumes().freeBytes = kTooLittleToStart; }},
        {"space back", 2, [](World& w) { w.h.volumes().freeBytes = kPlenty; }},
        {"mirror cut", 1,
         [](World& w) {
             if (w.mirrorCut)
                 return;
             // The mirror the files come from, when one has been asked for release files yet.
             for (auto& mirror : w.mirrors) {
                 if (mirror && mirror->AccessLog().find("/1/") != std::string::npos) {
                     w.cutLogs += mirror->AccessLog();
                     mirror.reset();
                     w.mirrorCut = true;
                     return;
                 }
             }
         }},
        {"wait", 2, [](World&) {}},
    };
}

bool ButtonsFitState(InstallerState state, BigButton shown) {
    switch (state) {
        case InstallerState::Idle:
            return shown == BigButton::Install;
        case InstallerState::Downloading:
            return shown == BigButton::Pause;
        case InstallerState::Paused:
        case InstallerState::SwitchingMirror:
            // Pause while a failed run is started again, Continue when it was not.
            return shown == BigButton::Continue || shown == BigButton::Pause;
        case InstallerState::Finished:
            return shown == BigButton::Play;
    }
    return false;
}

// Holds within a few seconds: the view follows the controller on its own thread.
bool Eventually(const std::function<bool()>& holds) {
    const auto deadline = Clock::now() + std::chrono::seconds(10);
    while (!holds()) {
        if (Clock::now() > deadline)
            return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    return true;
}

void CheckInvariants(World& w) {
    InstallerController& c = w.h.controller();
    EXPECT_LE(c.activeRuns(), 1) << "two runs transfer at once";
    EXPECT_TRUE(Eventually([&] { return ButtonsFitState(c.state(), w.Layout().shown); }))
        << "state " << static_cast<int>(c.state()) << " shows button "
        << static_cast<int>(w.Layout().shown);
    EXPECT_TRUE(Eventually([&] { return !w.Layout().folderEditable || c.runsNotEnded() == 0; }))
        << "the folder is editable while a run can still write";
    // The notice reaches the view on its own thread, a moment after the state changed.
    if (c.state() == InstallerState::Finished) {
        EXPECT_TRUE(Eventually([&] { return w.h.view().HasNotice(InstallerNotice::Finished); }));
    }
}

void ExpectInstalledRelease(World& w) {
    w.h.ExpectReleaseIn(Utf16ToUtf8(w.h.controller().values().InstallFolder.Get()));
}

void RunSeed(unsigned seed) {
    World w(seed);
    InstallHarness& h = w.h;
    std::ostringstream steps;
    steps << "seed " << seed << " (replay: ENQX_CONTROLLER_SEEDS=" << seed << "):";

    // The world: one of the mirrors may serve a damaged data file or package, another may lie
    // about a file's size, and the first may be silent.
    std::string trees[3] = {h.mirror(), h.mirror(), h.mirror()};
    if (w.Chance(30)) {
        const int bad = std::uniform_int_distribution<int>(0, 2)(w.random);
        const char* files[] = {"1/enqx.7z", "1/data.rpk", "1/music.rpk"};
        const char* file = files[std::uniform_int_distribution<int>(0, 2)(w.random)];
        trees[bad] = h.CopyOfMirror("damaged");
        std::fstream damaged(trees[bad] + "/" + file,
                             std::ios::in | std::ios::out | std::ios::binary);
        damaged.seekp(100);
        damaged.write("DAMAGED", 7);
        w.damaged = true;
        steps << " [mirror " << bad + 1 << " damages " << file << "]";
    }
    if (w.Chance(30)) {
        // Another mirror lies about data.rpk's size: what it announces is more than the list says.
        const int liar = std::uniform_int_distribution<int>(0, 2)(w.random);
        if (trees[liar] == h.mirror()) {
            trees[liar] = h.CopyOfMirror("lying");
            std::ofstream(trees[liar] + "/1/data.rpk", std::ios::app) << std::string(4 << 20, 'x');
            w.damaged = true;
            w.liar = liar;
            steps << " [mirror " << liar + 1 << " lies about data.rpk's size]";
        }
    }
    for (int i = 0; i < 3; ++i)
        w.mirrors[i] =
            std::make_unique<test::NginxFixture>(trees[i], test::NginxOptions{"", "", "400k"});
    std::string first = w.mirrors[0]->BaseUrl(1);
    if (w.Chance(20)) {
        // The first mirror accepts every request, the version's among them, and never answers.
        w.silentMirror = std::make_unique<test::ScriptServer>(
            [](test::ServerConnection& c) { c.Stall(); }, test::ScriptServer::Options{.tls = true});
        first = w.silentMirror->Url("/");
        steps << " [mirror 1 silent]";
    }
    h.UseMirrors(first, w.mirrors[1]->BaseUrl(2), w.mirrors[2]->BaseUrl(3));
    InstallerDeps deps = h.Deps();
    if (w.Chance(30)) {
        // Answers the launch report, then holds every connection without a word.
        auto answered = std::make_shared<std::atomic<bool>>(false);
        w.silentStats = std::make_unique<test::ScriptServer>([answered](test::ServerConnection& c) {
            if (!answered->exchange(true)) {
                c.ReadRequest();
                c.Send("HTTP/1.1 200 OK\r\nContent-Length: 0\r\nConnection: close\r\n\r\n");
                return;
            }
            c.Stall();
        });
        deps.reports->endpoint = w.silentStats->Url("/pc/event");
        steps << " [silent statistics]";
    }
    w.otherFolder = Utf8ToUtf16(h.Path("volume/Games/Other/"));
    h.view().AnswerYesNo(IDNO);  // quit asked and refused
    h.Start(std::move(deps));

    const std::vector<Event> events = Events();
    int total = 0;
    for (const Event& event : events)
        total += event.weight;
    for (int step = 0; step < kStepsPerSeed && !::testing::Test::HasFailure(); ++step) {
        int pick = std::uniform_int_distribution<int>(0, total - 1)(w.random);
        const Event* chosen = &events.front();
        for (const Event& event : events) {
            if (pick < event.weight) {
                chosen = &event;
                break;
            }
            pick -= event.weight;
        }
        const int pauseMs = std::uniform_int_distribution<int>(0, 1500)(w.random);
        steps << " " << chosen->name << "+" << pauseMs << "ms";
        SCOPED_TRACE(steps.str());
        chosen->apply(w);
        std::this_thread::sleep_for(std::chrono::milliseconds(pauseMs));
        CheckInvariants(w);
    }
    SCOPED_TRACE(steps.str() + " then to the end");
    if (::testing::Test::HasFailure())
        return;

    // To the end: room again, then whichever button leads on, until the installation finishes.
    h.volumes().freeBytes = kPlenty;
    const auto deadline = Clock::now() + std::chrono::seconds(240);
    while (!h.view().HasNotice(InstallerNotice::Finished) && Clock::now() < deadline) {
        w.Flush();
        const ButtonLayout layout = w.Layout();
        if (layout.enabled && layout.shown == BigButton::Install)
            h.Command([](InstallerController& c) { c.Install(); });
        else if (layout.enabled && layout.shown == BigButton::Continue)
            h.Command([](InstallerController& c) { c.Continue(); });
        h.view().WaitUntil(
            [](const RecordingView& v) { return v.HasNotice(InstallerNotice::Finished); },
            std::chrono::seconds(2));
        EXPECT_LE(h.controller().activeRuns(), 1);
    }
    ASSERT_TRUE(h.view().HasNotice(InstallerNotice::Finished));
    CheckInvariants(w);
    ExpectInstalledRelease(w);
    EXPECT_EQ(h.PlayAndWait(), 0);
    h.Stop();

    // No byte range fetched twice, unless a file failed its hash or the folder moved (a new
    // installation elsewhere fetches everything again).
    const std::vector<std::string> errors = h.ErrorTypes();
    const bool hashFailed = std::any_of(errors.begin(), errors.end(), [](const std::string& e) {
        return e.size() == 2 && (e[0] == '2' || e[0] == '3') && e != "23" && e != "24" && e != "25";
    });
    // Nothing of the lying mirror's data.rpk is ever asked for.
    if (w.liar >= 0 && w.mirrors[w.liar]) {
        EXPECT_EQ(w.mirrors[w.liar]->AccessLog().find("GET /1/data.rpk"), std::string::npos);
    }
    if (!hashFailed && !w.folderMoved && !w.damaged) {
        for (const auto& [target, count] : test::BodiesFetchedFromStart(w.AccessLogs()))
            EXPECT_EQ(count, 1) << target;
    }
}

std::vector<unsigned> Seeds() {
    const char* chosen = std::getenv("ENQX_CONTROLLER_SEEDS");
    if (!chosen || !*chosen)
        return {1, 2, 3};
    std::vector<unsigned> seeds;
    std::istringstream list(chosen);
    for (std::string seed; std::getline(list, seed, ',');)
        seeds.push_back(static_cast<unsigned>(std::stoul(seed)));
    return seeds;
}

class ControllerModel : public ::testing::TestWithParam<unsigned> {};

TEST_P(ControllerModel, RandomCommandsAndEventsKeepEveryInvariantAndEndInstalled) {
    RunSeed(GetParam());
    if (HasFailure())
        std::printf("controller model: seed %u failed (replay: ENQX_CONTROLLER_SEEDS=%u)\n",
                    GetParam(), GetParam());
}

INSTANTIATE_TEST_SUITE_P(Seeds, ControllerModel, ::testing::ValuesIn(Seeds()));

}  // namespace
}  // namespace enqx
