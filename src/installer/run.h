// A run: one attempt at the installation on one mirror, from learning the release to the finish.
// The controller starts a run and may stop it; the run tells the controller what happened through
// RunListener: a part done, a failure with its reason, or a problem only the player can solve.
// Everything a run reports is taken up on the controller's thread, where "is this run stopped"
// and "is this run current" are asked in one place: a stopped run can no longer act.
#pragma once

#include <atomic>
#include <cstdint>
#include <memory>
#include <string>

#include "platform/message_box.h"
#include "platform/stop_flag.h"

namespace enqx {

class MessageReceiver;
class RateLimit;
class ThreadSet;
struct InstallerDeps;
struct RunShared;

class Run {
  public:
    virtual ~Run() = default;
    Run() = default;
    Run(const Run&) = delete;
    Run& operator=(const Run&) = delete;

    // Starts the run's work; false when it could not start (the run has then ended).
    virtual bool Start() = 0;
    // Asks the run to stop and returns at once. From then on the run reports nothing but its end.
    virtual void Stop() { stop_.store(1); }

    bool stopped() const { return stop_.load() != 0; }
    // The run before this one, whose workers may still be ending and writing the same partial
    // files: this run transfers only once it has ended. Set when the run begins.
    void SetPrevious(std::shared_ptr<Run> previous) { previous_ = std::move(previous); }
    // 1 for the first run of the process; set when the run begins.
    int number() const { return number_.load(); }
    void SetNumber(int number) { number_.store(number); }
    // Its last worker has ended (or it never had one).
    bool ended() const { return ended_.load(); }
    void MarkEnded() { ended_.store(true); }

  protected:
    // What the run's work and its requests watch; set by Stop.
    StopFlag stop_{0};
    std::shared_ptr<Run> previous_;

  private:
    std::atomic<int> number_{0};
    std::atomic<bool> ended_{false};
};

// Why a run failed.
struct RunFailure {
    // The next run takes the next mirror (this mirror's download or file failed).
    bool nextMirror = false;
    // Not empty: the failure is this machine's (a full disk, a folder that cannot be written),
    // told to the player in these words once it repeats, since starting again cannot mend it.
    std::u16string localProblem;
};

// Why no release could be learnt.
enum class ReleaseMissing {
    NoAnswer,   // the mirrors did not answer in time: the player is asked about the network
    NotSigned,  // a mirror offered a file list, but none with a manifest signed by the key
    NotListed,  // the mirrors answered, but none offered the release's file list
    Older,      // a mirror offered only a signed release older than the install folder holds
};

// The two parts of an installation, which a run's two workers complete.
enum class RunPart { Package, DataFiles };

// What a run tells its controller, from any of the run's threads.
class RunListener {
  public:
    virtual ~RunListener() = default;
    // The package is verified and extracted, or the data files verified: the installation may be
    // finished.
    virtual void PartDone(const std::shared_ptr<Run>& run, RunPart part) = 0;
    // The run failed and stopped its work; what it failed on is recorded already.
    virtual void Failed(const std::shared_ptr<Run>& run, RunFailure failure) = 0;
    // No mirror told the release: only the player can go on (Install again), once told why.
    virtual void ReleaseUnknown(const std::shared_ptr<Run>& run, ReleaseMissing why) = 0;
    // The package's end header declares `unpackedBytes` unpacked (signed where the release signs
    // it), before any of it is decoded: the rest of the installation must fit the drive.
    virtual void PackageDeclared(const std::shared_ptr<Run>& run, uint64_t unpackedBytes) = 0;
    // The run's last worker has ended: it writes nothing any more.
    virtual void Ended(Run& run) = 0;
};

// What the controller does for its runs, from any thread: questions (a check list may ask one), the
// records of failures, and the extraction bar.
class RunServices : public MessageBoxPresenter {
  public:
    // Records a failure of the pipeline (and reports it, unless the same failure of an earlier run
    // was reported a moment ago).
    // `mirror`: "1", "2" or "3" when the failure concerns a file that mirror served (the
    // operators' error charts name it); empty when no one mirror is to blame.
    virtual void RecordError(const std::string& errorType, const std::string& mirror = {}) = 0;
    // A position outside 0..100 or a negative style leaves that part as it is.
    virtual void SetExtractionBar(int32_t position, int32_t style) = 0;
    // A listed file was deleted (it failed its check): the progress shown no longer counts it.
    virtual void FileRemoved(const std::string& name) = 0;
};

// What a new run is given.
struct RunSetup {
    const InstallerDeps& deps;
    RunShared& shared;
    RunServices& services;
    RunListener& listener;
    ThreadSet& threads;   // the run's threads, which the controller joins at its end
    MessageReceiver* ui;  // the controller's thread, where download progress goes
    std::shared_ptr<RateLimit> rateLimit;  // the speed cap of every run
    bool nextMirror = false;        // the run follows a failed download: it takes the next mirror
    std::u16string downloadFolder;  // the temporary download folder, without trailing "/"
};

}  // namespace enqx
