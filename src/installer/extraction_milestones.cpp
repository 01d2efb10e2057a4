/*
 * Writes the extraction milestones into the progress record. When a notification first reaches a
 * threshold, a snapshot of the controller's shared values is written as the Decompress section,
 * and then the reporter, if one was given, starts the event report. The atomic flags let each
 * milestone fire at most once per object.
 */
#include "installer/extraction_milestones.h"

#include "platform/clock.h"

namespace enqx {

RecordValues CurrentRecordValues(const ControllerValues& values, int32_t extractPercent,
                                 uint32_t now) {
    RecordValues record;
    record.version = values.VersionText.Get();
    record.downloadPercent = values.DownloadPercent.load();
    record.extractPercent = extractPercent;
    record.averageSpeedKB = values.AverageSpeedKB.load();
    record.time = ElapsedTimeText(now, values.StartTick.load());
    return record;
}

ExtractionMilestones::ExtractionMilestones(const ControllerValues& values, EventReporter reporter,
                                           std::function<uint32_t()> ticks)
    : values_(values), reporter_(std::move(reporter)), ticks_(std::move(ticks)) {}

void ExtractionMilestones::WriteExtractionMilestone(int32_t percent) {
    // Each flag is taken before its write, so no milestone is written twice even if two
    // notifications arrive at once.
    if (percent >= 5 && !reached5_.exchange(true))
        Reach(percent);
    // One notification of 100 passes all three checks in turn, so a jump straight to 100 writes
    // three records, each with 100 as its percentage.
    if (percent >= 30 && !reached30_.exchange(true))
        Reach(percent);
    if (percent == 100 && !reached100_.exchange(true))
        Reach(100);
}

void ExtractionMilestones::Reach(int32_t extractPercent) {
    WriteProgressRecord(
        values_.ProgressRecordPath.Get(), RecordSection::Decompress,
        CurrentRecordValues(values_, extractPercent, ticks_ ? ticks_() : GetTickCount()));
    if (reporter_)
        reporter_(RecordSection::Decompress);
}

}  // namespace enqx
