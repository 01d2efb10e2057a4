// A world in memory for the controller: three mirrors that go down, fall silent or serve damaged
// bytes; a disk with the release's files and its free space; the clock and the restart timers; and
// the user-interface thread as a queue that the test drains. The controller is the real one; its
// runs are simulated (SimulatedRun), each step of a run moving a chunk of every file it still
// needs. Everything happens on the test's thread, so a history of commands and faults replays
// exactly and runs in milliseconds.
#pragma once

#include <array>
#include <atomic>
#include <chrono>
#include <cstdint>
#include <deque>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "install_harness.h"
#include "installer/installer_controller.h"
#include "installer/run.h"
#include "recording_view.h"
#include "support/temp_dir.h"

namespace enqx::test {

enum class MirrorFault { None, Down, Silent, Damaging };

// A file of the simulated release as it is on the disk.
struct WorldFile {
    std::string name;
    int64_t size = 0;
    int32_t kind = 0;  // the progress report's kind (JobKind)
    int64_t onDisk = 0;
    bool damaged = false;  // some of its bytes came from a mirror that damages files
};

class SimulatedRun;

class SimulatedWorld : public MessageReceiver {
  public:
    SimulatedWorld();
    ~SimulatedWorld() override;
    SimulatedWorld(const SimulatedWorld&) = delete;
    SimulatedWorld& operator=(const SimulatedWorld&) = delete;

    // The user-interface thread is the test's: calls sent run at once, posted ones queue. The
    // controller's messages come as calls.
    intptr_t Send(uint32_t, uintptr_t, intptr_t) override { return 0; }
    bool Post(uint32_t, uintptr_t, intptr_t) override { return false; }
    intptr_t SendCall(std::function<intptr_t()> call) override { return call(); }
    bool PostCall(std::function<void()> call) override;

    InstallerController& controller() { return *controller_; }
    RecordingView& view() { return view_; }

    // Runs the queued calls, also those they queue, until none is left.
    void Drain();
    // Each run that has not ended takes one step.
    void Work();
    // The clock moves on; restarts that are due are started.
    void Advance(std::chrono::milliseconds time);

    // The faults.
    std::array<MirrorFault, 3> mirrors{};
    FakeVolumes& volumes() { return *volumes_; }
    bool extractionFails = false;
    // What the package's end header declares unpacked, told by each run that learns the release
    // before it moves the package's bytes; nothing: never told.
    std::optional<uint64_t> packageDeclares;
    // A different folder the player may pick, and one that is not usable.
    std::u16string otherFolder;

    // What the world saw.
    std::vector<WorldFile> files;
    bool extracted = false;
    std::map<RecordSection, int> events;
    std::vector<std::shared_ptr<SimulatedRun>> runs;
    // A run moved bytes of every file it still needed in the last Work.
    bool reportedAll = false;

    // Bytes of the release on disk, and the listed total in MiB.
    int64_t BytesOnDisk() const;
    double TotalMB() const;
    bool AllFilesGood() const;
    std::shared_ptr<Run> MakeRun(const RunSetup& setup);
    uint32_t Ticks() const { return now_.load(); }
    // The mirror the next run takes (0 first, the next one after a failed download).
    int TakeMirror(bool next);

  private:
    TempDir dir_;
    std::shared_ptr<FakeVolumes> volumes_;
    RecordingView view_;
    std::unique_ptr<InstallerController> controller_;
    std::mutex queueLock_;
    std::deque<std::function<void()>> queue_;  // guarded by queueLock_
    std::atomic<uint32_t> now_{1};
    std::multimap<uint32_t, std::function<void()>> timers_;
    int mirror_ = 0;
};

// A run in the world: waits for the run before it, learns the release from the first mirror that
// answers, then moves a chunk of each file per step from its mirror, verifies what is complete and
// extracts the package. A stopped run ends at its next step.
class SimulatedRun : public Run, public std::enable_shared_from_this<SimulatedRun> {
  public:
    SimulatedRun(SimulatedWorld& world, const RunSetup& setup);

    bool Start() override;
    void Step();
    // Past its wait and not ended: it may move bytes.
    bool transferring() const;
    bool live() const { return !ended() && !stopped(); }

  private:
    enum class Phase { Waiting, Release, Transfer, Failed, Done };

    void LearnRelease();
    void Transfer();
    // The package is complete: verified, then extracted.
    void FinishPackage(WorldFile& package);
    // Every data file is complete: each verified.
    void FinishDataFiles();
    void FailOnFile(WorldFile& file, const char* errorType);
    void Fail(RunFailure failure);
    void End();
    void Report(const WorldFile& file, int64_t moved);

    SimulatedWorld& world_;
    RunShared& shared_;
    RunServices& services_;
    RunListener& listener_;
    const bool nextMirror_;
    Phase phase_ = Phase::Waiting;
    int mirror_ = 0;
    int silentSteps_ = 0;
    bool packageDone_ = false;
    bool dataDone_ = false;
};

}  // namespace enqx::test
