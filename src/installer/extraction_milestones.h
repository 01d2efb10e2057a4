// The extraction milestones: the first notifications at or above 5 % and 30 % and the one at
// 100 % each write the "Decompress" section of the progress record and then report event 10.
// Each milestone is written once for the life of the object (the controller's, so once per
// process): a second extraction after a failed one writes none again.
#pragma once

#include <atomic>
#include <functional>

#include "installer/controller_values.h"
#include "installer/progress_record.h"

namespace enqx {

// Starts the event report of the given event id; the section has been written before the call.
using EventReporter = std::function<void(RecordSection event)>;

// The record values of the current moment: version, download percentage, speed and the time
// since StartTick, with the given extraction percentage.
// The time counts to `now`.
RecordValues CurrentRecordValues(const ControllerValues& values, int32_t extractPercent,
                                 uint32_t now);

class ExtractionMilestones {
  public:
    // `values` must outlive the object; an empty reporter reports nothing; `ticks` is the clock
    // of the record's time (empty: the platform's tick count).
    ExtractionMilestones(const ControllerValues& values, EventReporter reporter,
                         std::function<uint32_t()> ticks = {});

    // Called with the extraction percentage after each extraction progress notification.
    void WriteExtractionMilestone(int32_t percent);

  private:
    void Reach(int32_t extractPercent);

    const ControllerValues& values_;
    EventReporter reporter_;
    std::function<uint32_t()> ticks_;
    std::atomic<bool> reached5_{false};
    std::atomic<bool> reached30_{false};
    std::atomic<bool> reached100_{false};
};

}  // namespace enqx
