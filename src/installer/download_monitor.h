// Download monitoring: each progress report of a file is turned into the overall percentage, a
// smoothed speed, the remaining time, the four status lines, the download bar's position and the
// milestones. It runs on the user-interface thread and only ever sees copied reports.
#pragma once

#include <array>
#include <climits>
#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "config/language_texts.h"
#include "down/down_job.h"

namespace enqx {

// What the monitor reads from the rest of the controller for one report.
struct MonitorInputs {
    std::array<double, 3> keptSizes{};  // bytes of "enqx.7z", "k5.rpk", "data.rpk" found complete
    double totalSizeMB = 0;             // all files of the check list, in MiB
    int32_t savedProgress = 0;          // the bar position saved by the last pause
    // The other listed data files found complete, by local name, with their sizes.
    std::map<std::string, double> keptOthers;
    // How long the current run has been going: within its first second no speed and no
    // estimate are shown, since a transfer that has just begun says nothing yet.
    uint32_t runMilliseconds = UINT32_MAX;
};

// What one report changes; an empty optional leaves that part of the display as it is.
struct MonitorUpdate {
    bool displayed = false;  // false: a report of no listed file, nothing changes
    int32_t downloadPercent = 0;
    double averageSpeedKB = 0;
    std::u16string cdn;  // "1", "2", "3" or empty: the mirror that serves the file
    std::u16string status;
    std::u16string size;
    std::optional<std::u16string> speed;
    std::optional<std::u16string> remaining;  // an empty text clears the line
    bool hideRemaining = false;               // at 100 percent
    std::optional<int32_t> barPosition;
    std::vector<int> indicators;  // milestone indicators 0..3 to enable
    int milestoneEvents = 0;      // "Downloaded" events reached for the first time
};

class DownloadMonitor {
  public:
    // `mirrorFragments` are the texts that tell the three mirrors apart in a file's URL.
    DownloadMonitor(const LanguageTextTable& texts, std::array<std::string, 3> mirrorFragments);

    // Digests one report; `averageSpeedKB` is the controller's smoothed speed before it.
    MonitorUpdate Update(const DownJob& job, const MonitorInputs& inputs, double averageSpeedKB);

    // A new run begins: the speeds seen before it say nothing about it.
    void NewRun();
    // A listed file was deleted (it failed its check): it counts as nothing until it is reported
    // again. `name` is its local name.
    void Forget(const std::string& name);
    // The percentage of the listed total that is present, as the reports show it.
    int32_t Percent(double totalSizeMB) const;

    // The amount present of every listed file, in MiB.
    double doneMB() const { return doneMB_; }

  private:
    void Sum();
    // The speed line, the average and the estimate of one report.
    void ShowSpeed(const DownJob& job, const MonitorInputs& inputs, double averageSpeedKB,
                   MonitorUpdate& update);

    const LanguageTextTable& texts_;
    const std::array<std::string, 3> fragments_;
    std::array<double, 3> doneSizes_{};
    // The other data files (reports of kind 0), by local name: the most seen of each.
    std::map<std::string, double> otherSizes_;
    double doneMB_ = 0;
    double lastJobSpeed_ = 0;
    double prevJobSpeed_ = 0;
    int32_t stallCount_ = 0;
    // The first report of a run that has gone for a second starts the average afresh.
    bool seedAverage_ = false;
    std::array<bool, 6> milestonesSent_{};
};

// "//<host>[:port]/" of a base URL: the part of every file URL on that mirror that names it;
// empty when the URL has no host.
std::string MirrorFragment(const std::string& baseUrl);

}  // namespace enqx
