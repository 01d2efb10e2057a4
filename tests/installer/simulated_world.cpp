/*
 * Builds an in-memory world around a real InstallerController. The constructor wires the
 * controller to the world's tick counter, its timer map, its run factory and its call queue, then
 * starts the controller and drains the queue. A test moves everything by hand: Work steps every
 * run that MakeRun created, Advance moves the clock and posts due restarts, and Drain runs the
 * queued calls. Each SimulatedRun goes from Waiting to Release to Transfer and ends Failed or
 * Done. On the way it changes the shared `files` table and the controller's RunShared values, and
 * it posts progress as WM_DOWN_PROGRESS calls.
 */
#include "simulated_world.h"

#include <filesystem>

#include "down/down_job.h"
#include "installer/error_types.h"
#include "installer/run_shared.h"
#include "platform/text.h"
#include "support/nginx_fixture.h"

namespace enqx::test {
namespace {

namespace fs = std::filesystem;

// Names the release folder in check-list paths and report addresses, and becomes the version text
// when a run learns the release.
constexpr const char* kVersion = "1.0.3";
// What a step moves of each file it still needs; the files are a few of these long, so that a
// history sees the installation half done as often as done.
constexpr int64_t kChunk = int64_t{3} << 19;  // 1.5 MiB
// A silent mirror fails a transfer after this many steps without a byte.
constexpr int kSilentStepsToFail = 3;

std::string MirrorUrl(int index) {
    // Nothing listens there: the controller's start-up probe fails at once and the world's runs
    // never use the address.
    return "https://127.0.0." + std::to_string(index + 1) + ":1/";
}

// The package must come first, because Transfer and FinishDataFiles treat files[0] as the package
// and every later entry as data. Each size has an odd remainder, so the last chunk is short:
// enqx.7z takes five 1.5 MiB steps and then a sixth of 512 KiB + 4321 bytes.
std::vector<WorldFile> ReleaseFiles() {
    return {{"enqx.7z", (int64_t{8} << 20) + 4321, kJobPackage},
            {"k5.rpk", (int64_t{3} << 20) + 17, kJobK5},
            {"data.rpk", (int64_t{5} << 20) + 99, kJobData},
            {"music.rpk", (int64_t{2} << 20) + 12345, kJobCheckList}};
}

// Hashes count up from 0x1001, so entries differ but say nothing about content. With the release's
// files, DataSizeMB is about 10.012, PackageSizeMB about 8.004, and the total about 18.016.
ReleaseCheckList CheckListOf(const std::vector<WorldFile>& files) {
    ReleaseCheckList release;
    uint32_t hash = 0x1000;
    for (const WorldFile& file : files) {
        CheckListEntry entry;
        entry.Name = file.name;
        entry.Size = file.size;
        entry.Hash = ++hash;
        release.CheckList.push_back(entry);
        // A path is relative to a mirror's root, such as "1.0.3/k5.rpk".
        const std::u16string path = Utf8ToUtf16(std::string(kVersion) + "/" + file.name);
        const double megabytes = static_cast<double>(file.size) / (1 << 20);
        if (file.kind == kJobPackage) {
            release.PackagePaths.push_back(path);
            release.PackageSizeMB = megabytes;
        } else {
            release.DataPaths.push_back(path);
            release.DataSizeMB += megabytes;
        }
    }
    release.TotalSizeMB = release.DataSizeMB + release.PackageSizeMB;
    return release;
}

}  // namespace

SimulatedWorld::SimulatedWorld()
    : files(ReleaseFiles()), volumes_(std::make_shared<FakeVolumes>(dir_ / "volume")) {
    // The folders that the dependencies point at must exist before Start.
    fs::create_directories(dir_ / "volume/Games/Quennel");
    fs::create_directories(dir_ / "program");
    fs::create_directories(dir_ / "home/Desktop");
    fs::create_directories(dir_ / "registry");
    otherFolder = Utf8ToUtf16(dir_ / "volume/Other/");

    InstallerDeps deps;
    // Without a release key, the check list alone judges the files.
    deps.releaseKey.reset();
    deps.programFolder = dir_ / "program/";
    // Each of the three addresses appears in both the https and http entries, joined with CRLF.
    // Because none of them answers, learning the release happens only in simulated runs.
    deps.serverConfigData =
        "[config]\r\ndomainurl=" + MirrorUrl(0) + "\r\ndomainurl2=" + MirrorUrl(1) +
        "\r\nsourceip=" + MirrorUrl(2) + "\r\ndomainurlhttp=" + MirrorUrl(0) +
        "\r\ndomainurlhttp2=" + MirrorUrl(1) + "\r\nsourceiphttp=" + MirrorUrl(2) + "\r\n";
    deps.volumes = volumes_;
    deps.registryRoot = dir_ / "registry";
    deps.desktop = {dir_ / "home", "", ""};
    deps.trustTool = "";
    deps.reports.reset();
    deps.engineHooks.log = [](std::string_view) {};
    deps.engineHooks.console = [](ConsoleStream, std::string_view) {};
    // The controller's clock is the world's counter, which moves only in Advance.
    deps.engineHooks.ticks = [this] { return Ticks(); };
    deps.launchGame = [](const std::string&, const GameStartSettings&, const std::function<void()>&,
                         const StopFlag*) { return GameStart{}; };
    // Every run the controller asks for is a SimulatedRun, so Work can step it.
    deps.makeRun = [this](const RunSetup& setup) { return MakeRun(setup); };
    // A restart is keyed by its due tick and fires only when Advance reaches it; for example, a
    // 5000 ms delay set at tick 1 is due at 5001.
    deps.restartTimer = [this](std::chrono::milliseconds delay, std::function<void()> due) {
        timers_.emplace(now_.load() + static_cast<uint32_t>(delay.count()), std::move(due));
    };
    deps.eventRecorded = [this](RecordSection section, const std::string&) { ++events[section]; };
    controller_ = std::make_unique<InstallerController>(std::move(deps));
    controller_->Start(view_, this);
    // Anything Start posted has run by the time the constructor returns.
    Drain();
}

SimulatedWorld::~SimulatedWorld() {
    {
        // Queued calls may hold a reference to the controller (see Report), so they are dropped
        // before it is shut down and destroyed.
        std::lock_guard guard(queueLock_);
        queue_.clear();
    }
    controller_->Shutdown();
    controller_.reset();
}

// Queuing never fails, and the call runs only at the next Drain.
bool SimulatedWorld::PostCall(std::function<void()> call) {
    std::lock_guard guard(queueLock_);
    queue_.push_back(std::move(call));
    return true;
}

void SimulatedWorld::Drain() {
    for (;;) {
        std::function<void()> call;
        {
            std::lock_guard guard(queueLock_);
            if (queue_.empty())
                return;
            // Each call is taken out under the lock but run outside it: the mutex is not
            // recursive, and a call may post again, with its posts run in the same Drain.
            call = std::move(queue_.front());
            queue_.pop_front();
        }
        call();
    }
}

void SimulatedWorld::Work() {
    // Any Transfer in this Work that moves bytes sets this again.
    reportedAll = false;
    // A copy: a step may end a run and a take-up may start the next one.
    const std::vector<std::shared_ptr<SimulatedRun>> stepping = runs;
    for (const auto& run : stepping)
        run->Step();
}

void SimulatedWorld::Advance(std::chrono::milliseconds time) {
    now_.fetch_add(static_cast<uint32_t>(time.count()));
    // The multimap fires timers in order of due tick. For example, at tick 1 with timers at 501
    // and 2001, Advance(1000) posts only the first. Due calls are posted rather than run, so they
    // run at the next Drain.
    while (!timers_.empty() && timers_.begin()->first <= now_.load()) {
        std::function<void()> due = std::move(timers_.begin()->second);
        timers_.erase(timers_.begin());
        PostCall(std::move(due));
    }
}

int64_t SimulatedWorld::BytesOnDisk() const {
    int64_t bytes = 0;
    // Partial and damaged bytes count too.
    for (const WorldFile& file : files)
        bytes += file.onDisk;
    return bytes;
}

double SimulatedWorld::TotalMB() const {
    return CheckListOf(files).TotalSizeMB;
}

bool SimulatedWorld::AllFilesGood() const {
    for (const WorldFile& file : files) {
        if (file.onDisk != file.size || file.damaged)
            return false;
    }
    // Complete, undamaged bytes are not enough: the package must also have been extracted.
    return extracted;
}

std::shared_ptr<Run> SimulatedWorld::MakeRun(const RunSetup& setup) {
    auto run = std::make_shared<SimulatedRun>(*this, setup);
    // Runs stay in this list after they end.
    runs.push_back(run);
    return run;
}

int SimulatedWorld::TakeMirror(bool next) {
    // Cycles 0, 1, 2, 0. The cursor outlives runs, so a run that does not ask for the next mirror
    // keeps its predecessor's.
    if (next)
        mirror_ = (mirror_ + 1) % 3;
    return mirror_;
}

// ---- A simulated run ----

SimulatedRun::SimulatedRun(SimulatedWorld& world, const RunSetup& setup)
    : world_(world),
      shared_(setup.shared),
      services_(setup.services),
      listener_(setup.listener),
      nextMirror_(setup.nextMirror) {}

bool SimulatedRun::Start() {
    // The work happens in Step, not here.
    return true;
}

bool SimulatedRun::transferring() const {
    // A failed run still counts until it ends.
    return !ended() && (phase_ == Phase::Transfer || phase_ == Phase::Failed);
}

void SimulatedRun::End() {
    phase_ = Phase::Done;
    listener_.Ended(*this);
}

void SimulatedRun::Fail(RunFailure failure) {
    // Does not end the run. Step returns at once in Failed until a stop ends it.
    phase_ = Phase::Failed;
    listener_.Failed(shared_from_this(), std::move(failure));
}

void SimulatedRun::Step() {
    if (ended())
        return;
    // A stop is checked before the phase, so a stopped run ends at its next step.
    if (stopped()) {
        End();
        return;
    }
    switch (phase_) {
        case Phase::Waiting:
            if (previous_ && !previous_->ended())
                return;
            previous_.reset();
            // A run therefore needs one step to leave Waiting and one to learn the release, so
            // bytes move at the earliest on its third step.
            phase_ = Phase::Release;
            return;
        case Phase::Release:
            LearnRelease();
            return;
        case Phase::Transfer:
            Transfer();
            return;
        case Phase::Failed:
        case Phase::Done:
            return;
    }
}

void SimulatedRun::LearnRelease() {
    // The mirror is fixed for the whole run.
    mirror_ = world_.TakeMirror(nextMirror_);
    ControllerValues& values = *shared_.values;
    // Only a run that finds the check list empty asks the mirrors; later runs reuse what it set.
    if (shared_.release.Get()->CheckList.empty()) {
        // The version and the list come from the first mirror that answers.
        bool answered = false;
        // Only None and Damaging answer. Whether any mirror answers matters, not which one this
        // run took.
        for (MirrorFault fault : world_.mirrors)
            answered = answered || fault == MirrorFault::None || fault == MirrorFault::Damaging;
        if (!answered) {
            services_.RecordError(error_type::kNoMirrorVersion);
            phase_ = Phase::Failed;
            listener_.ReleaseUnknown(shared_from_this(), ReleaseMissing::NoAnswer);
            // The run is marked Failed for the listener, then End makes it Done.
            End();
            return;
        }
        values.VersionText.Set(Utf8ToUtf16(kVersion));
        shared_.release.Set(CheckListOf(world_.files), u"");
    }
    // What is complete and good already counts from the first report, as the real run finds it.
    KeptOtherFiles others;
    // Only complete, undamaged files count as kept. A check-list-kind file is kept by name; every
    // other file goes in slot kind - 1.
    for (const WorldFile& file : world_.files) {
        if (file.onDisk != file.size || file.damaged)
            continue;
        if (file.kind == kJobCheckList)
            others[file.name] = static_cast<double>(file.size);
        else
            shared_.keptSizes[static_cast<size_t>(file.kind - 1)].store(
                static_cast<double>(file.size));
    }
    shared_.keptOthers.Set(others);
    phase_ = Phase::Transfer;
    if (world_.packageDeclares && !values.Steps.Test(StepFlag::PackageExtracted))
        listener_.PackageDeclared(shared_from_this(), *world_.packageDeclares);
    // Parts found complete are done at once.
    if (values.Steps.Test(StepFlag::PackageExtracted)) {
        // An already extracted package moves no bytes; it is verified at once, with the extraction
        // bar at 100.
        packageDone_ = true;
        values.Steps.Set(StepFlag::PackageVerified);
        services_.SetExtractionBar(100, 2);
        listener_.PartDone(shared_from_this(), RunPart::Package);
    }
}

void SimulatedRun::Transfer() {
    const MirrorFault fault = world_.mirrors[static_cast<size_t>(mirror_)];
    ControllerValues& values = *shared_.values;
    WorldFile& package = world_.files[0];
    const bool packageNeeded = !packageDone_ && package.onDisk < package.size;
    bool dataNeeded = false;
    for (size_t i = 1; i < world_.files.size(); ++i)
        dataNeeded = dataNeeded || world_.files[i].onDisk < world_.files[i].size;
    // A Down mirror fails on the first step that needs anything. The error is the mirror's number,
    // 1 to 3, and the flag names the package whenever it is still needed.
    if ((packageNeeded || dataNeeded) && fault == MirrorFault::Down) {
        services_.RecordError(std::to_string(mirror_ + 1));
        values.Errors.Set(packageNeeded ? ErrorFlag::PackageDownloadFailed
                                        : ErrorFlag::DataDownloadFailed);
        Fail({true, {}});
        return;
    }
    if ((packageNeeded || dataNeeded) && fault == MirrorFault::Silent) {
        // For example, steps one and two return, and step three fails. The count resets only when
        // a step gets past both fault checks.
        if (++silentSteps_ >= kSilentStepsToFail) {
            services_.RecordError(error_type::kPackageDownload);
            Fail({true, {}});
        }
        return;
    }
    silentSteps_ = 0;
    for (WorldFile& file : world_.files) {
        if ((file.kind == kJobPackage && packageDone_) || file.onDisk >= file.size)
            continue;
        // music.rpk takes two steps: 1.5 MiB, then 512 KiB + 12345 bytes.
        const int64_t moved = std::min(kChunk, file.size - file.onDisk);
        file.onDisk += moved;
        // Damage sticks until FailOnFile resets the file.
        file.damaged = file.damaged || fault == MirrorFault::Damaging;
        Report(file, moved);
    }
    world_.reportedAll = true;
    if (!packageDone_ && package.onDisk == package.size) {
        FinishPackage(package);
        // If FinishPackage failed the run, nothing more happens this step.
        if (phase_ != Phase::Transfer)
            return;
    }
    if (!dataDone_) {
        bool complete = true;
        for (size_t i = 1; i < world_.files.size(); ++i)
            complete = complete && world_.files[i].onDisk == world_.files[i].size;
        if (complete)
            FinishDataFiles();
    }
    // End happens only on a step that leaves both parts done and the run still in Transfer.
    if (phase_ == Phase::Transfer && packageDone_ && dataDone_)
        End();
}

void SimulatedRun::Report(const WorldFile& file, int64_t moved) {
    DownJob job;
    job.kind = file.kind;
    // Status 0 means complete and 1 means still moving. Speed is the bytes of this step over 1000;
    // a full chunk gives 1572.864.
    job.status = file.onDisk == file.size ? 0 : 1;
    job.current = file.onDisk;
    job.speed = static_cast<double>(moved) / 1000.0;
    job.remoteLength = static_cast<double>(file.size);
    const std::string url =
        "https://127.0.0." + std::to_string(mirror_ + 1) + ":1/" + kVersion + "/" + file.name;
    url.copy(job.url, sizeof job.url - 1);
    InstallerController& controller = world_.controller();
    // The lambda holds its own copy of the job and passes that copy's address. The controller
    // handles it at the next Drain.
    world_.PostCall([&controller, job] {
        controller.HandleMessage(WM_DOWN_PROGRESS, reinterpret_cast<uintptr_t>(&job), 999);
    });
}

void SimulatedRun::FinishPackage(WorldFile& package) {
    ControllerValues& values = *shared_.values;
    if (package.damaged) {
        // The package's kept size is cleared because its bytes are about to be discarded.
        shared_.keptSizes[0].store(0);
        values.Errors.Set(ErrorFlag::VerificationFailed);
        FailOnFile(package, error_type::kPackageHash);
        return;
    }
    values.Steps.Set(StepFlag::PackageVerified);
    if (world_.extractionFails) {
        // The package was verified but not extracted. This failure passes false as its first field
        // and carries a message, unlike the others, which pass true.
        values.Steps.Set(StepFlag::PackageVerified, false);
        values.Errors.Set(ErrorFlag::ExtractionFailed);
        services_.RecordError(error_type::kExtraction);
        Fail({false, u"no room to unpack"});
        return;
    }
    world_.extracted = true;
    values.Steps.Set(StepFlag::PackageExtracted);
    packageDone_ = true;
    listener_.PartDone(shared_from_this(), RunPart::Package);
}

void SimulatedRun::FinishDataFiles() {
    for (size_t i = 1; i < world_.files.size(); ++i) {
        WorldFile& file = world_.files[i];
        // Only the first damaged data file is reset. Others stay damaged and complete, so a later
        // run fails on the next one.
        if (file.damaged) {
            if (file.kind != kJobCheckList)
                shared_.keptSizes[static_cast<size_t>(file.kind - 1)].store(0);
            shared_.values->Steps.Set(StepFlag::DataVerified, false);
            FailOnFile(file, error_type::kDataHash);
            return;
        }
    }
    shared_.values->Steps.Set(StepFlag::DataVerified);
    dataDone_ = true;
    listener_.PartDone(shared_from_this(), RunPart::DataFiles);
}

void SimulatedRun::FailOnFile(WorldFile& file, const char* errorType) {
    // A damaged file is deleted and fetched again, from the next mirror.
    services_.RecordError(errorType);
    // The whole file is needed again.
    file.onDisk = 0;
    file.damaged = false;
    services_.FileRemoved(file.name);
    Fail({true, {}});
}

}  // namespace enqx::test
