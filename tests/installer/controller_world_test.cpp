// The controller in a world in memory (simulated_world.h): thousands of seeded histories of the
// player's commands, mirror faults, space running out, failing extractions, the clock and
// reports arriving late, each checked after every step, then driven to the end, which must be a
// finished installation with every file as released.
//
// A failing history is shrunk to a short one and printed with its seed; ENQX_WORLD_SEED=<seed>
// replays that seed alone. ENQX_WORLD_HISTORIES=<n> (default 2000) and ENQX_WORLD_FIRST_SEED
// choose the histories; scripts/soak-controller runs as many as asked.
#include <gtest/gtest.h>

#include <cstdlib>
#include <optional>
#include <random>
#include <sstream>
#include <string>
#include <vector>

#include "installer/download_monitor.h"
#include "platform/text.h"
#include "simulated_world.h"

namespace enqx {
namespace {

using test::MirrorFault;
using test::SimulatedWorld;
using namespace std::chrono_literals;

constexpr uint64_t kPlenty = uint64_t{100} << 30;

enum class Action {
    Install,
    Pause,
    Continue,
    ToggleAgreement,
    PickOtherFolder,
    PickUnusableFolder,
    QuitNo,
    MirrorDown,
    MirrorSilent,
    MirrorDamaging,
    MirrorMended,
    SpaceGone,
    SpaceBack,
    ExtractionFails,
    ExtractionWorks,
    Work,
    Wait,
};

struct Step {
    Action action;
    int value = 0;  // the mirror, or the milliseconds waited
    // The queued calls run after the step (else a command may come between a run's report and
    // its take-up).
    bool drain = true;
};

const char* Name(Action action) {
    static const char* const kNames[] = {
        "install",       "pause",      "continue",    "toggle-agreement", "pick-other-folder",
        "pick-unusable", "quit-no",    "mirror-down", "mirror-silent",    "mirror-damaging",
        "mirror-mended", "space-gone", "space-back",  "extraction-fails", "extraction-works",
        "work",          "wait"};
    return kNames[static_cast<int>(action)];
}

MirrorFault FaultOf(Action action) {
    switch (action) {
        case Action::MirrorDown:
            return MirrorFault::Down;
        case Action::MirrorSilent:
            return MirrorFault::Silent;
        case Action::MirrorDamaging:
            return MirrorFault::Damaging;
        default:
            return MirrorFault::None;
    }
}

std::string Describe(const std::vector<Step>& steps) {
    std::ostringstream text;
    for (const Step& step : steps) {
        text << "  " << Name(step.action);
        if (step.action >= Action::MirrorDown && step.action <= Action::MirrorMended)
            text << " " << step.value + 1;
        if (step.action == Action::Wait)
            text << " " << step.value << " ms";
        if (!step.drain)
            text << " (its calls still queued)";
        text << "\n";
    }
    return text.str();
}

std::vector<Step> History(unsigned seed) {
    std::mt19937 random(seed);
    const auto pick = [&](int bound) {
        return std::uniform_int_distribution<int>(0, bound - 1)(random);
    };
    // Weights: mostly work and waiting, the player's commands often, faults now and then.
    static const std::pair<Action, int> kWeights[] = {{Action::Install, 6},
                                                      {Action::Pause, 6},
                                                      {Action::Continue, 6},
                                                      {Action::ToggleAgreement, 2},
                                                      {Action::PickOtherFolder, 1},
                                                      {Action::PickUnusableFolder, 1},
                                                      {Action::QuitNo, 1},
                                                      {Action::MirrorDown, 3},
                                                      {Action::MirrorSilent, 2},
                                                      {Action::MirrorDamaging, 2},
                                                      {Action::MirrorMended, 4},
                                                      {Action::SpaceGone, 1},
                                                      {Action::SpaceBack, 2},
                                                      {Action::ExtractionFails, 1},
                                                      {Action::ExtractionWorks, 2},
                                                      {Action::Work, 24},
                                                      {Action::Wait, 8}};
    int total = 0;
    for (const auto& [action, weight] : kWeights)
        total += weight;
    std::vector<Step> steps;
    // The agreement first, most of the time: the installation is what the histories are about.
    if (pick(10) != 0)
        steps.push_back({Action::ToggleAgreement});
    const int length = 30 + pick(31);
    for (int i = 0; i < length; ++i) {
        int roll = pick(total);
        Action action = Action::Work;
        for (const auto& [candidate, weight] : kWeights) {
            if (roll < weight) {
                action = candidate;
                break;
            }
            roll -= weight;
        }
        Step step{action};
        if (action >= Action::MirrorDown && action <= Action::MirrorMended)
            step.value = pick(3);
        if (action == Action::Wait)
            step.value = 200 << pick(9);  // 0.2 s to 51 s: within and beyond the back-off
        step.drain = pick(5) != 0;
        steps.push_back(step);
    }
    return steps;
}

// The end of a long description: what the window showed last.
std::string Tail(const std::string& text) {
    constexpr size_t kShown = 600;
    return text.size() > kShown ? "..." + text.substr(text.size() - kShown) : text;
}

// The history of one world: the steps applied and the invariants checked after each.
class HistoryRun {
  public:
    // The first broken invariant, or nothing.
    std::optional<std::string> Play(const std::vector<Step>& steps) {
        for (size_t i = 0; i < steps.size() && !failure_; ++i) {
            Apply(steps[i]);
            if (steps[i].drain) {
                world_.Drain();
                Check("after step " + std::to_string(i + 1));
            }
        }
        if (!failure_)
            DriveToTheEnd();
        return failure_;
    }

  private:
    void Fail(const std::string& what) {
        if (!failure_)
            failure_ = what;
    }

    // What the window shows, or is about to: a report's take-up may still be queued.
    ButtonLayout Layout() { return world_.controller().buttons(); }
    bool Offered(BigButton button) {
        const ButtonLayout layout = Layout();
        return layout.shown == button && layout.enabled;
    }

    // One command of the player: when its button was offered, exactly one event of its kind.
    void Command(BigButton button, RecordSection section, void (InstallerController::*command)()) {
        const bool offered =
            Offered(button) && (button != BigButton::Install || Layout().agreementTicked);
        const int before = world_.events[section];
        (world_.controller().*command)();
        const int recorded = world_.events[section] - before;
        if (recorded != (offered ? 1 : 0))
            Fail(std::string(offered ? "an offered" : "a refused") + " command recorded " +
                 std::to_string(recorded) + " events of its kind");
    }

    void Apply(const Step& step) {
        InstallerController& c = world_.controller();
        switch (step.action) {
            case Action::Install:
                Command(BigButton::Install, RecordSection::Install, &InstallerController::Install);
                break;
            case Action::Pause:
                Command(BigButton::Pause, RecordSection::Pause, &InstallerController::Pause);
                break;
            case Action::Continue:
                Command(BigButton::Continue, RecordSection::Continue,
                        &InstallerController::Continue);
                break;
            case Action::ToggleAgreement:
                c.ToggleAgreement();
                break;
            case Action::PickOtherFolder:
                c.SetInstallFolderField(world_.otherFolder);
                break;
            case Action::PickUnusableFolder:
                c.SetInstallFolderField(u"Games/relative");
                break;
            case Action::QuitNo:
                world_.view().AnswerYesNo(IDNO);
                c.Quit();
                break;
            case Action::MirrorDown:
            case Action::MirrorSilent:
            case Action::MirrorDamaging:
            case Action::MirrorMended:
                world_.mirrors[static_cast<size_t>(step.value)] = FaultOf(step.action);
                break;
            case Action::SpaceGone:
                world_.volumes().freeBytes = 0;
                break;
            case Action::SpaceBack:
                world_.volumes().freeBytes = kPlenty;
                break;
            case Action::ExtractionFails:
                world_.extractionFails = true;
                break;
            case Action::ExtractionWorks:
                world_.extractionFails = false;
                break;
            case Action::Work:
                world_.Work();
                if (step.drain)
                    CheckProgress();
                break;
            case Action::Wait:
                world_.Advance(std::chrono::milliseconds(step.value));
                break;
        }
    }

    void Check(const std::string& when) {
        int transferring = 0;
        int live = 0;
        for (const auto& run : world_.runs) {
            transferring += run->transferring() ? 1 : 0;
            live += run->live() ? 1 : 0;
        }
        if (transferring > 1)
            Fail(when + ": two runs transfer at once");
        const ButtonLayout layout = Layout();
        const InstallerController& c = world_.controller();
        if (layout.shown == BigButton::Pause && layout.enabled && live == 0 && !c.restartWaiting())
            Fail(when + ": Pause is offered with no run and no restart waiting");
        if (layout.shown == BigButton::Continue && layout.enabled && live > 0)
            Fail(when + ": Continue is offered while a run works");
        // Stopped or waiting, nothing moves: no speed and no estimate are shown.
        const InstallerState state = c.state();
        if (live == 0 &&
            (state == InstallerState::Paused || state == InstallerState::SwitchingMirror)) {
            const LanguageTextTable& texts = c.texts();
            auto& lines = world_.view().lines_;
            if (lines[StatusLine::Speed] != texts.Text(LanguageKey::fileSize) ||
                lines[StatusLine::RemainingTime] != texts.Text(LanguageKey::estimatedTimeUnknown))
                Fail(when + ": nothing runs, but the window shows \"" +
                     Utf16ToUtf8(lines[StatusLine::Speed]) + "\" and \"" +
                     Utf16ToUtf8(lines[StatusLine::RemainingTime]) + "\"");
        }
        if (c.state() == InstallerState::Finished) {
            if (!world_.AllFilesGood())
                Fail(when + ": finished, but the files are not the release");
            if (world_.view().bars_[BarId::Download].position != 100)
                Fail(when + ": finished with the bar at " +
                     std::to_string(world_.view().bars_[BarId::Download].position));
        }
    }

    // Right after a run moved bytes of every file it needed and its reports were shown: the
    // percentage is what is on disk of the listed total.
    void CheckProgress() {
        if (!world_.reportedAll)
            return;
        world_.Drain();
        const double doneMB = static_cast<double>(world_.BytesOnDisk()) * 9.5367431640625e-7;
        int expected = static_cast<int>(doneMB / world_.TotalMB() * 100);
        if (expected >= 99)
            expected = 100;
        const int shown = world_.controller().values().DownloadPercent.load();
        if (shown != expected)
            Fail("the percentage shows " + std::to_string(shown) + " with " +
                 std::to_string(expected) + " on disk");
    }

    // The faults end; the player presses what is offered until the installation has finished.
    void DriveToTheEnd() {
        world_.mirrors = {};
        world_.volumes().freeBytes = kPlenty;
        world_.extractionFails = false;
        for (int round = 0; round < 100 && !failure_; ++round) {
            world_.Drain();
            Check("at the end");
            if (world_.controller().state() == InstallerState::Finished)
                return;
            const ButtonLayout layout = Layout();
            if (layout.shown == BigButton::Install && !layout.agreementTicked)
                world_.controller().ToggleAgreement();
            if (Offered(BigButton::Install)) {
                // A player told the folder is unusable picks another one.
                if (world_.controller().installFolderField().rfind(u"/", 0) != 0)
                    world_.controller().SetInstallFolderField(world_.otherFolder);
                world_.controller().Install();
            }
            if (Offered(BigButton::Continue))
                world_.controller().Continue();
            world_.Drain();
            world_.Work();
            world_.Advance(61s);
        }
        if (!failure_)
            Fail("never finished: " + Tail(world_.view().Describe()));
    }

    SimulatedWorld world_;
    std::optional<std::string> failure_;
};

std::optional<std::string> PlayHistory(const std::vector<Step>& steps) {
    HistoryRun run;
    return run.Play(steps);
}

// Removes what the failure does not need: chunks of steps, halving, then single steps.
std::vector<Step> Shrink(std::vector<Step> steps) {
    for (size_t chunk = steps.size() / 2; chunk >= 1; chunk /= 2) {
        for (size_t at = 0; at + chunk <= steps.size();) {
            std::vector<Step> shorter = steps;
            shorter.erase(shorter.begin() + static_cast<long>(at),
                          shorter.begin() + static_cast<long>(at + chunk));
            if (PlayHistory(shorter))
                steps = std::move(shorter);
            else
                at += chunk;
        }
    }
    return steps;
}

unsigned EnvNumber(const char* name, unsigned fallback) {
    const char* text = std::getenv(name);
    return text && *text ? static_cast<unsigned>(std::strtoul(text, nullptr, 10)) : fallback;
}

TEST(ControllerWorld, EveryHistoryKeepsTheInvariantsAndEndsFinished) {
    unsigned first = EnvNumber("ENQX_WORLD_FIRST_SEED", 1);
    unsigned count = EnvNumber("ENQX_WORLD_HISTORIES", 2000);
    if (const char* seed = std::getenv("ENQX_WORLD_SEED"); seed && *seed) {
        first = EnvNumber("ENQX_WORLD_SEED", 0);
        count = 1;
    }
    for (unsigned seed = first; seed < first + count; ++seed) {
        const std::vector<Step> steps = History(seed);
        if (const std::optional<std::string> failure = PlayHistory(steps)) {
            const std::vector<Step> shrunk = Shrink(steps);
            FAIL() << "seed " << seed << ": " << PlayHistory(shrunk).value_or(*failure)
                   << "\nshrunk history (" << shrunk.size() << " of " << steps.size()
                   << " steps):\n"
                   << Describe(shrunk) << "replay: ENQX_WORLD_SEED=" << seed;
        }
    }
}

// A package that declares more than the drive can hold besides the rest of the download stops
// its run before anything is unpacked, and the player is told the release's real need, not that
// other programs took the space; Continue asks again until there is room.
TEST(ControllerWorld, ADeclaredSizeTheDriveCannotHoldIsNamedAndStopsTheRun) {
    SimulatedWorld world;
    constexpr uint64_t kGB = uint64_t{1} << 30;
    world.volumes().freeBytes = 10 * kGB;
    world.packageDeclares = 12 * kGB;
    InstallerController& controller = world.controller();
    const auto questions = [&] {
        return world.view().Read<std::vector<Question>>([](auto& v) { return v.questions_; });
    };
    controller.Install();
    for (int step = 0; step < 5 && questions().empty(); ++step) {
        world.Drain();
        world.Work();
        world.Drain();
    }
    // Still to come: the four listed files (about 18.1 MiB) and the 12 GiB unpacked.
    const std::u16string told =
        u"Faltan 12.1 GB en el disco de instalación para terminar: esta "
        u"versión del juego ocupa 12.0 GB descomprimida y solo quedan "
        u"10.0 GB libres. Libera espacio o elige otra carpeta y pulsa "
        u"Continuar.";
    ASSERT_FALSE(questions().empty()) << world.view().Describe();
    EXPECT_EQ(Utf16ToUtf8(questions().back().text), Utf16ToUtf8(told));
    EXPECT_EQ(controller.state(), InstallerState::Paused);
    EXPECT_EQ(world.view().layout_.shown, BigButton::Continue);
    EXPECT_FALSE(world.extracted);

    // Continue with the drive as full: no run starts, and the same need is named.
    const size_t asked = questions().size();
    controller.Continue();
    world.Drain();
    ASSERT_EQ(questions().size(), asked + 1);
    EXPECT_EQ(Utf16ToUtf8(questions().back().text), Utf16ToUtf8(told));

    world.volumes().freeBytes = kPlenty;
    controller.Continue();
    for (int step = 0; step < 50 && controller.state() != InstallerState::Finished; ++step) {
        world.Drain();
        world.Work();
    }
    world.Drain();
    EXPECT_EQ(controller.state(), InstallerState::Finished) << world.view().Describe();
    EXPECT_TRUE(world.AllFilesGood());
}

}  // namespace
}  // namespace enqx
